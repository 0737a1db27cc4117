# Functions that make onefile launchers as build steps: each runs the tarvos-onefile command, which
# completes the prebuilt launcher image. They compile nothing, so they work in a project of any
# language or of none (project(x LANGUAGES NONE)), on Linux and on Windows. Included by this project
# and by the installed package (find_package(TarvosOnefile)); the includer sets:
#   TARVOS_ONEFILE_COMMAND   the tarvos-onefile program that runs on the build machine
#   TARVOS_LAUNCHER_IMAGE    the launcher image it completes
#   TARVOS_ONEFILE_DEPENDS   targets that make those two, when the same build makes them (else empty)
include_guard(GLOBAL)

# Refuses settings that would make a launcher that can't work, naming the setting, while the project
# is configured rather than at its first build.
function(_tarvos_check_settings target template company product version icon)
  set(args)
  foreach(option IN ITEMS template company product version icon)
    if(NOT "${${option}}" STREQUAL "")
      set(_name ${option})
      if(option STREQUAL "version")
        set(_name app-version)
      endif()
      list(APPEND args --${_name} "${${option}}")
    endif()
  endforeach()
  execute_process(COMMAND "${TARVOS_ONEFILE_COMMAND}" check ${args} RESULT_VARIABLE result ERROR_VARIABLE problems)
  if(NOT result EQUAL 0)
    string(STRIP "${problems}" problems)
    # Indented lines are printed as they are; CMake would wrap the others.
    string(REPLACE "\n" "\n  " problems "  ${problems}")
    message(FATAL_ERROR "${target}: bad launcher settings:\n${problems}")
  endif()
endfunction()

set(_TARVOS_LAUNCHER_ONE_VALUE TEMPLATE COMPANY PRODUCT VERSION ICON OUTPUT_NAME OUTPUT_DIRECTORY)

# Parses the settings every launcher has into the caller's `options` (the command's options),
# `depends` (files the launcher is made from) and `output` (the launcher's path), after checking them.
macro(_tarvos_launcher_settings target)
  get_filename_component(_icon "${ARG_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT ARG_ICON)
    set(_icon "")
  endif()
  _tarvos_check_settings(${target} "${ARG_TEMPLATE}" "${ARG_COMPANY}" "${ARG_PRODUCT}" "${ARG_VERSION}" "${_icon}")
  set(options -q --image "${TARVOS_LAUNCHER_IMAGE}")
  set(depends "${TARVOS_ONEFILE_COMMAND}" "${TARVOS_LAUNCHER_IMAGE}" ${TARVOS_ONEFILE_DEPENDS})
  foreach(_setting IN ITEMS TEMPLATE COMPANY PRODUCT)
    if(DEFINED ARG_${_setting})
      string(TOLOWER "${_setting}" _option)
      list(APPEND options --${_option} "${ARG_${_setting}}")
    endif()
  endforeach()
  if(DEFINED ARG_VERSION)
    list(APPEND options --app-version "${ARG_VERSION}")
  endif()
  if(_icon)
    list(APPEND options --icon "${_icon}")
    list(APPEND depends "${_icon}")
  endif()
  if(ARG_CONSOLE)
    list(APPEND options --console)
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  if(ARG_OUTPUT_DIRECTORY)
    get_filename_component(_directory "${ARG_OUTPUT_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  elseif(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(_directory "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  else()
    set(_directory "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(output "${_directory}/${ARG_OUTPUT_NAME}.exe")
endmacro()

# Appends the command's compression options, from the caller's LEVEL and WINDOW_LOG, to `options`.
macro(_tarvos_compression_options)
  if(ARG_LEVEL)
    list(APPEND options --level ${ARG_LEVEL})
  endif()
  if(ARG_WINDOW_LOG)
    list(APPEND options --window-log ${ARG_WINDOW_LOG})
  endif()
endmacro()

# The launcher's target; its file is the target's TARVOS_LAUNCHER_FILE property.
function(_tarvos_launcher_target target output)
  add_custom_target(${target} ALL DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES TARVOS_LAUNCHER_FILE "${output}")
endfunction()

# tarvos_add_launcher(<target> BLOB <container> [CONSOLE] [TEMPLATE t] [COMPANY c] [PRODUCT p]
#                     [VERSION v] [ICON <.ico>] [OUTPUT_NAME n] [OUTPUT_DIRECTORY d])
# A launcher for a container file that the build makes or that already exists, taken as it is.
function(tarvos_add_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "CONSOLE" "BLOB;${_TARVOS_LAUNCHER_ONE_VALUE}" "")
  if(NOT ARG_BLOB)
    message(FATAL_ERROR "tarvos_add_launcher(${target}): BLOB is required")
  endif()
  get_filename_component(blob "${ARG_BLOB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  _tarvos_launcher_settings(${target})
  add_custom_command(OUTPUT "${output}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" ${options} --container "${blob}" "${output}"
    DEPENDS "${blob}" ${depends}
    COMMENT "Making the launcher ${ARG_OUTPUT_NAME}.exe"
    VERBATIM)
  _tarvos_launcher_target(${target} "${output}")
endfunction()

# The application directory's files when the project is configured, as dependencies.
function(_tarvos_app_files out app)
  set(files)
  if(IS_DIRECTORY "${app}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${app}/*")
  endif()
  set(${out} ${files} PARENT_SCOPE)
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
  _tarvos_app_files(files "${app}")
  set(options)
  _tarvos_compression_options()
  add_custom_command(OUTPUT "${out}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" pack -q ${options} "${app}" "${ARG_MAIN}" "${out}"
    DEPENDS "${TARVOS_ONEFILE_COMMAND}" ${TARVOS_ONEFILE_DEPENDS} ${files} ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_APP_DIR}"
    VERBATIM)
endfunction()

# tarvos_add_onefile(<target> APP_DIR <dir> MAIN <relative path> [CONSOLE] [TEMPLATE t] [COMPANY c]
#                    [PRODUCT p] [VERSION v] [ICON <.ico>] [LEVEL n] [WINDOW_LOG n] [OUTPUT_NAME n] [OUTPUT_DIRECTORY d]
#                    [DEPENDS ...])
# One onefile launcher from an application directory, packed and made in one step. The directory's
# files at configure time are dependencies; add DEPENDS for files or targets that the build itself
# puts there.
function(tarvos_add_onefile target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "CONSOLE" "APP_DIR;MAIN;LEVEL;WINDOW_LOG;${_TARVOS_LAUNCHER_ONE_VALUE}" "DEPENDS")
  foreach(required IN ITEMS APP_DIR MAIN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tarvos_add_onefile(${target}): ${required} is required")
    endif()
  endforeach()
  get_filename_component(app "${ARG_APP_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  _tarvos_app_files(files "${app}")
  _tarvos_launcher_settings(${target})
  _tarvos_compression_options()
  add_custom_command(OUTPUT "${output}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" ${options} "${app}" "${ARG_MAIN}" "${output}"
    DEPENDS ${depends} ${files} ${ARG_DEPENDS}
    COMMENT "Making the launcher ${ARG_OUTPUT_NAME}.exe"
    VERBATIM)
  _tarvos_launcher_target(${target} "${output}")
endfunction()
