# Functions that make onefile launchers. Included by this project and by the installed package
# (find_package(TarvosOnefile)); the includer sets:
#   TARVOS_ONEFILE_ROOT         directory with launcher/, resources/ (templates, manifest) and the headers
#   TARVOS_ONEFILE_CORE_TARGET  the launcher core library target
#   TARVOS_PACKER               the host packer program (tarvos-pack)
#   TARVOS_DEFAULT_ICON         the default ten-image icon
include_guard(GLOBAL)
# The container goes in through an assembler source, the version resource through a resource script.
enable_language(ASM)
enable_language(RC)

set(TARVOS_DEFAULT_TEMPLATE "{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0")
set(TARVOS_DEFAULT_COMPANY "Veltrane, LLC")
set(TARVOS_DEFAULT_PRODUCT "Corvanta Halden")
set(TARVOS_DEFAULT_VERSION "4.6.0.0")

# Text as a C++ wide string literal; the compiler turns the UTF-8 source text into UTF-16.
function(_tarvos_cxx_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "L\"${text}\"" PARENT_SCOPE)
endfunction()

# Text as a resource-script string.
function(_tarvos_rc_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Refuses settings that would make a launcher that can't work, naming the setting; the packer holds
# the same rules as the launcher (the template variables, the version resource's limits).
function(_tarvos_check_settings target template company product version icon)
  set(icon_args)
  if(icon)
    set(icon_args --icon "${icon}")
  endif()
  execute_process(COMMAND "${TARVOS_PACKER}" check --template "${template}" --company "${company}"
                          --product "${product}" --version "${version}" ${icon_args}
                  RESULT_VARIABLE result ERROR_VARIABLE problems)
  if(NOT result EQUAL 0)
    string(STRIP "${problems}" problems)
    # Indented lines are printed as they are; CMake would wrap the others.
    string(REPLACE "\n" "\n  " problems "  ${problems}")
    message(FATAL_ERROR "${target}: bad launcher settings:\n${problems}")
  endif()
endfunction()

# tarvos_add_launcher(<target> BLOB <container> [TEMPLATE t] [COMPANY c] [PRODUCT p] [VERSION v]
#                     [ICON <.ico>] [OUTPUT_NAME n])
# A launcher executable for a container file that the build makes or that already exists.
function(tarvos_add_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "BLOB;TEMPLATE;COMPANY;PRODUCT;VERSION;ICON;OUTPUT_NAME" "")
  if(NOT ARG_BLOB)
    message(FATAL_ERROR "tarvos_add_launcher(${target}): BLOB is required")
  endif()
  foreach(setting IN ITEMS TEMPLATE COMPANY PRODUCT VERSION)
    if(NOT DEFINED ARG_${setting})
      set(ARG_${setting} "${TARVOS_DEFAULT_${setting}}")
    endif()
  endforeach()
  get_filename_component(blob "${ARG_BLOB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(icon "")
  if(ARG_ICON)
    get_filename_component(icon "${ARG_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  # The default icon is made by the build, so only a user's icon can be checked here.
  _tarvos_check_settings(${target} "${ARG_TEMPLATE}" "${ARG_COMPANY}" "${ARG_PRODUCT}" "${ARG_VERSION}" "${icon}")
  if(NOT ARG_ICON)
    set(icon "${TARVOS_DEFAULT_ICON}")
  endif()

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}.launcher")
  _tarvos_cxx_literal(TARVOS_CXX_TEMPLATE "${ARG_TEMPLATE}")
  _tarvos_cxx_literal(TARVOS_CXX_COMPANY "${ARG_COMPANY}")
  _tarvos_cxx_literal(TARVOS_CXX_PRODUCT "${ARG_PRODUCT}")
  _tarvos_cxx_literal(TARVOS_CXX_VERSION "${ARG_VERSION}")
  configure_file("${TARVOS_ONEFILE_ROOT}/resources/build_settings.cpp.in" "${gen}/build_settings.cpp" @ONLY)

  set(TARVOS_ASM_BLOB "${blob}")
  configure_file("${TARVOS_ONEFILE_ROOT}/resources/payload.S.in" "${gen}/payload.S" @ONLY)
  set_source_files_properties("${gen}/payload.S" PROPERTIES OBJECT_DEPENDS "${blob}")

  _tarvos_rc_literal(TARVOS_RC_COMPANY "${ARG_COMPANY}")
  _tarvos_rc_literal(TARVOS_RC_PRODUCT "${ARG_PRODUCT}")
  _tarvos_rc_literal(TARVOS_RC_VERSION "${ARG_VERSION}")
  string(REPLACE "." "," TARVOS_RC_VERSION_NUMBERS "${ARG_VERSION}")
  set(TARVOS_RC_ICON "${icon}")
  set(TARVOS_RC_MANIFEST "${TARVOS_ONEFILE_ROOT}/resources/launcher.manifest")
  configure_file("${TARVOS_ONEFILE_ROOT}/resources/launcher.rc.in" "${gen}/launcher.rc" @ONLY)
  set_source_files_properties("${gen}/launcher.rc" PROPERTIES OBJECT_DEPENDS "${icon};${TARVOS_RC_MANIFEST}")

  # The container is listed as a source that isn't compiled, so that a build rule making it runs first.
  set_source_files_properties("${blob}" PROPERTIES HEADER_FILE_ONLY ON)
  add_executable(${target} WIN32 "${TARVOS_ONEFILE_ROOT}/launcher/launcher_entry.cpp" "${gen}/build_settings.cpp"
                                 "${gen}/payload.S" "${gen}/launcher.rc" "${blob}")
  target_link_libraries(${target} PRIVATE ${TARVOS_ONEFILE_CORE_TARGET})
  target_link_options(${target} PRIVATE -municode -mwindows)
  tarvos_windows_image_options(${target})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  endif()
endfunction()

# Link options every Windows program of ours gets: no DLLs beyond the system's, Windows 6.0 as the
# oldest system, the launcher's stack, and no time stamp, so that the same inputs give the same image.
function(tarvos_windows_image_options target)
  target_link_options(${target} PRIVATE -static -s -Xlinker --stack=9863168,4096 -Wl,--no-insert-timestamp
                      -Wl,--major-os-version,6 -Wl,--minor-os-version,0
                      -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)
endfunction()

# tarvos_pack(OUTPUT <container> APP_DIR <dir> MAIN <relative path> [LEVEL n] [WINDOW_LOG n]
#             [DEPENDS ...])
# Packs a directory at build time. The directory's files at configure time are dependencies; add
# DEPENDS for files or targets that the build itself puts there. WINDOW_LOG (10 to 27) sets the
# compression window, which every start of the launcher allocates; the packer's default suits most.
function(tarvos_pack)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;APP_DIR;MAIN;LEVEL;WINDOW_LOG" "DEPENDS")
  foreach(required IN ITEMS OUTPUT APP_DIR MAIN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tarvos_pack: ${required} is required")
    endif()
  endforeach()
  get_filename_component(out "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(app "${ARG_APP_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(files)
  if(IS_DIRECTORY "${app}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${app}/*")
  endif()
  set(options)
  if(ARG_LEVEL)
    list(APPEND options --level ${ARG_LEVEL})
  endif()
  if(ARG_WINDOW_LOG)
    list(APPEND options --window-log ${ARG_WINDOW_LOG})
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${TARVOS_PACKER}" pack -q ${options} "${app}" "${ARG_MAIN}" "${out}"
    DEPENDS "${TARVOS_PACKER}" ${files} ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_APP_DIR}"
    VERBATIM)
endfunction()

# tarvos_add_onefile(<target> APP_DIR <dir> MAIN <relative path> [TEMPLATE t] [COMPANY c] [PRODUCT p]
#                    [VERSION v] [ICON <.ico>] [LEVEL n] [WINDOW_LOG n] [OUTPUT_NAME n] [DEPENDS ...])
# One onefile launcher from an application directory: packs the directory, then builds the launcher.
function(tarvos_add_onefile target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
                        "APP_DIR;MAIN;TEMPLATE;COMPANY;PRODUCT;VERSION;ICON;LEVEL;WINDOW_LOG;OUTPUT_NAME" "DEPENDS")
  foreach(required IN ITEMS APP_DIR MAIN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tarvos_add_onefile(${target}): ${required} is required")
    endif()
  endforeach()
  set(blob "${CMAKE_CURRENT_BINARY_DIR}/${target}.container")
  set(pack_settings)
  foreach(setting IN ITEMS LEVEL WINDOW_LOG)
    if(ARG_${setting})
      list(APPEND pack_settings ${setting} ${ARG_${setting}})
    endif()
  endforeach()
  tarvos_pack(OUTPUT "${blob}" APP_DIR "${ARG_APP_DIR}" MAIN "${ARG_MAIN}" ${pack_settings} DEPENDS ${ARG_DEPENDS})
  set(settings)
  foreach(setting IN ITEMS TEMPLATE COMPANY PRODUCT VERSION ICON OUTPUT_NAME)
    if(DEFINED ARG_${setting})
      list(APPEND settings ${setting} "${ARG_${setting}}")
    endif()
  endforeach()
  tarvos_add_launcher(${target} BLOB "${blob}" ${settings})
endfunction()
