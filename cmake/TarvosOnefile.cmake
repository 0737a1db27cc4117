# Functions that make onefile launchers as build steps: each runs the tarvos-onefile command, which
# completes the prebuilt launcher image. They compile nothing, so they work in a project of any
# language or of none (project(x LANGUAGES NONE)), on Linux and on Windows. Included by this project
# and by the installed package (find_package(TarvosOnefile)); the includer sets:
#   TARVOS_ONEFILE_COMMAND   the tarvos-onefile program that runs on the build machine
#   TARVOS_LAUNCHER_IMAGE    the launcher image it completes
#   TARVOS_ONEFILE_DEPENDS   targets that make those two, when the same build makes them (else empty)
include_guard(GLOBAL)

# The functions' launcher settings and the command's option for each: the one table from which both
# the check when the project is configured and the build step get their options.
set(_TARVOS_SETTING_OPTIONS TEMPLATE --template COMPANY --company PRODUCT --product VERSION --app-version ICON --icon
    REMOVE_UNUSED_AFTER --remove-unused-after)
set(_TARVOS_LAUNCHER_ONE_VALUE TEMPLATE COMPANY PRODUCT VERSION ICON REMOVE_UNUSED_AFTER OUTPUT_NAME OUTPUT_DIRECTORY)
# The same for the settings without a value, so that the check sees a combination it refuses too.
set(_TARVOS_FLAG_OPTIONS CONSOLE --console PROGRESS_WINDOW --progress-window FAILURE_DIALOG --failure-dialog
    PARALLEL_UNPACK --parallel-unpack QUICK_CHECK --quick-check)
set(_TARVOS_LAUNCHER_FLAGS CONSOLE PROGRESS_WINDOW FAILURE_DIALOG PARALLEL_UNPACK QUICK_CHECK)

# Stops the configuration when a one-value keyword was given without its value: followed by nothing,
# by another keyword or by an empty string (an unset variable, typically), it would otherwise quietly
# stand for the default. `arguments` is the caller's "${ARGV}".
function(_tarvos_require_values caller one_value missing arguments)
  set(previous "")
  foreach(argument IN LISTS arguments)
    if(argument STREQUAL "" AND previous IN_LIST one_value)
      list(APPEND missing ${previous})
    endif()
    set(previous "${argument}")
  endforeach()
  foreach(keyword IN LISTS missing)
    if(keyword IN_LIST one_value)
      message(FATAL_ERROR "${caller}: ${keyword} needs a value")
    endif()
  endforeach()
endfunction()

# The command's options for the settings given to the caller (ARG_TEMPLATE ...), into `settings`; the
# icon as an absolute path, also into `depends`. Each as one argument "--option=value", so that the
# command takes the value as it is, one that starts with "-" too; a ";" in it stays in it.
macro(_tarvos_setting_options)
  set(settings)
  set(_table ${_TARVOS_SETTING_OPTIONS})
  while(_table)
    list(POP_FRONT _table _argument _option)
    if(DEFINED ARG_${_argument})
      set(_value "${ARG_${_argument}}")
      if(_argument STREQUAL "ICON")
        get_filename_component(_value "${_value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND depends "${_value}")
      endif()
      string(REPLACE ";" "\\;" _value "${_value}")
      list(APPEND settings "${_option}=${_value}")
    endif()
  endwhile()
  set(_table ${_TARVOS_FLAG_OPTIONS})
  while(_table)
    list(POP_FRONT _table _argument _option)
    if(ARG_${_argument})
      list(APPEND settings ${_option})
    endif()
  endwhile()
endmacro()

# Refuses settings that would make a launcher that can't work, naming the setting, while the project
# is configured rather than at its first build, and shows the command's warnings (a template outside the
# user's own folders) then, unless TARVOS_ONEFILE_WARNINGS is OFF; the build steps run the command with
# -q. `settings_variable` names the command's options (by name: passed as arguments, a ";" in a value
# would split it).
function(_tarvos_check_settings target settings_variable)
  execute_process(COMMAND "${TARVOS_ONEFILE_COMMAND}" check ${${settings_variable}}
                  RESULT_VARIABLE result ERROR_VARIABLE problems)
  string(STRIP "${problems}" problems)
  # Indented lines are printed as they are; CMake would wrap the others.
  string(REPLACE "\n" "\n  " problems "  ${problems}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${target}: bad launcher settings:\n${problems}")
  elseif(NOT problems STREQUAL "  " AND (NOT DEFINED TARVOS_ONEFILE_WARNINGS OR TARVOS_ONEFILE_WARNINGS))
    message(WARNING "${target}:\n${problems}")
  endif()
endfunction()

# Parses the settings every launcher has into the caller's `options` (the command's options),
# `depends` (files the launcher is made from) and `output` (the launcher's path), after checking them.
macro(_tarvos_launcher_settings target)
  set(depends "${TARVOS_ONEFILE_COMMAND}" "${TARVOS_LAUNCHER_IMAGE}" ${TARVOS_ONEFILE_DEPENDS})
  _tarvos_setting_options()
  _tarvos_check_settings(${target} settings)
  set(options -q "--image=${TARVOS_LAUNCHER_IMAGE}")
  if(settings)
    # Appended as text: an unquoted ${settings} would drop the escapes that keep a ";" in its value.
    string(APPEND options ";${settings}")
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
  # Ninja makes an output's directory, the Makefile generators don't.
  file(MAKE_DIRECTORY "${_directory}")
  set(output "${_directory}/${ARG_OUTPUT_NAME}.exe")
endmacro()

# Appends the command's compression options, from the caller's LEVEL and WINDOW_LOG, to `options`.
macro(_tarvos_compression_options)
  if(ARG_LEVEL)
    list(APPEND options "--level=${ARG_LEVEL}")
  endif()
  if(ARG_WINDOW_LOG)
    list(APPEND options "--window-log=${ARG_WINDOW_LOG}")
  endif()
endmacro()

# The launcher's target; its file is the target's TARVOS_LAUNCHER_FILE property.
function(_tarvos_launcher_target target output)
  add_custom_target(${target} ALL DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES TARVOS_LAUNCHER_FILE "${output}")
endfunction()

# A step of every build, the target `name`, that rewrites the stamp file (the caller's `stamp`) only
# when a file of the application directory `app` was added, removed, renamed or changed (its size, its
# modification or its change time: a file copied in with an old time stamp counts too). What is packed
# depends on the stamp file, so it is made again exactly then. The step runs after the targets and
# files in ARGN, which fill the directory. A stamp instead of the directory's files at configure time:
# those miss deleted and renamed files until the next configuration, and files copied in with old time
# stamps altogether.
function(_tarvos_app_stamp name app)
  set(directory "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/tarvos-onefile")
  file(MAKE_DIRECTORY "${directory}")
  set(stamp "${directory}/${name}.stamp")
  add_custom_target(${name}
    COMMAND "${TARVOS_ONEFILE_COMMAND}" stamp -- "${app}" "${stamp}"
    BYPRODUCTS "${stamp}"
    DEPENDS ${ARGN}
    COMMENT "Checking the files of ${app}"
    VERBATIM)
  set(stamp "${stamp}" PARENT_SCOPE)
endfunction()

# tarvos_add_launcher(<target> BLOB <container> [CONSOLE] [PROGRESS_WINDOW] [FAILURE_DIALOG] [PARALLEL_UNPACK]
#                     [QUICK_CHECK]
#                     [TEMPLATE t] [COMPANY c] [PRODUCT p] [VERSION v] [ICON <.ico>] [REMOVE_UNUSED_AFTER days]
#                     [OUTPUT_NAME n] [OUTPUT_DIRECTORY d])
# A launcher for a container file that the build makes or that already exists, taken as it is.
function(tarvos_add_launcher target)
  set(one_value BLOB ${_TARVOS_LAUNCHER_ONE_VALUE})
  cmake_parse_arguments(PARSE_ARGV 1 ARG "${_TARVOS_LAUNCHER_FLAGS}" "${one_value}" "")
  _tarvos_require_values("tarvos_add_launcher(${target})" "${one_value}" "${ARG_KEYWORDS_MISSING_VALUES}" "${ARGV}")
  if(NOT ARG_BLOB)
    message(FATAL_ERROR "tarvos_add_launcher(${target}): BLOB is required")
  endif()
  get_filename_component(blob "${ARG_BLOB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  _tarvos_launcher_settings(${target})
  add_custom_command(OUTPUT "${output}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" ${options} "--container=${blob}" -- "${output}"
    DEPENDS "${blob}" ${depends}
    COMMENT "Making the launcher ${ARG_OUTPUT_NAME}.exe"
    VERBATIM)
  _tarvos_launcher_target(${target} "${output}")
endfunction()

# tarvos_pack(OUTPUT <container> APP_DIR <dir> MAIN <relative path> [LEVEL n] [WINDOW_LOG n]
#             [DEPENDS ...])
# Packs a directory at build time, again whenever one of its files changes; DEPENDS names files or
# targets that the build itself puts there first. WINDOW_LOG (10 to 27) sets the compression window,
# which every start of the launcher allocates; the packer's default suits most. The directory's check
# is the target <output's path below the top build directory, as an identifier>_app_stamp.
function(tarvos_pack)
  set(one_value OUTPUT APP_DIR MAIN LEVEL WINDOW_LOG)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "${one_value}" "DEPENDS")
  _tarvos_require_values(tarvos_pack "${one_value}" "${ARG_KEYWORDS_MISSING_VALUES}" "${ARGV}")
  foreach(required IN ITEMS OUTPUT APP_DIR MAIN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tarvos_pack: ${required} is required")
    endif()
  endforeach()
  get_filename_component(out "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(app "${ARG_APP_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH name "${CMAKE_BINARY_DIR}" "${out}")
  string(MAKE_C_IDENTIFIER "${name}_app_stamp" name)
  _tarvos_app_stamp(${name} "${app}" ${ARG_DEPENDS})
  set(options)
  _tarvos_compression_options()
  # The target that builds the container comes after the stamp's: CMake orders a target after the one
  # whose byproduct a command of it depends on.
  add_custom_command(OUTPUT "${out}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" pack -q ${options} -- "${app}" "${ARG_MAIN}" "${out}"
    DEPENDS "${TARVOS_ONEFILE_COMMAND}" ${TARVOS_ONEFILE_DEPENDS} "${stamp}"
    COMMENT "Packing ${ARG_APP_DIR}"
    VERBATIM)
endfunction()

# tarvos_add_onefile(<target> APP_DIR <dir> MAIN <relative path> [CONSOLE] [PROGRESS_WINDOW] [FAILURE_DIALOG]
#                    [PARALLEL_UNPACK] [QUICK_CHECK] [TEMPLATE t] [COMPANY c] [PRODUCT p] [VERSION v] [ICON <.ico>]
#                    [REMOVE_UNUSED_AFTER days]
#                    [LEVEL n] [WINDOW_LOG n] [OUTPUT_NAME n] [OUTPUT_DIRECTORY d] [DEPENDS ...])
# One onefile launcher from an application directory, packed and made in one step, and again whenever
# one of the directory's files changes; DEPENDS names files or targets that the build itself puts there
# first. The directory's check is the target <target>_app_stamp.
function(tarvos_add_onefile target)
  set(one_value APP_DIR MAIN LEVEL WINDOW_LOG ${_TARVOS_LAUNCHER_ONE_VALUE})
  cmake_parse_arguments(PARSE_ARGV 1 ARG "${_TARVOS_LAUNCHER_FLAGS}" "${one_value}" "DEPENDS")
  _tarvos_require_values("tarvos_add_onefile(${target})" "${one_value}" "${ARG_KEYWORDS_MISSING_VALUES}" "${ARGV}")
  foreach(required IN ITEMS APP_DIR MAIN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "tarvos_add_onefile(${target}): ${required} is required")
    endif()
  endforeach()
  get_filename_component(app "${ARG_APP_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  _tarvos_launcher_settings(${target})
  _tarvos_compression_options()
  _tarvos_app_stamp(${target}_app_stamp "${app}" ${ARG_DEPENDS})
  add_custom_command(OUTPUT "${output}"
    COMMAND "${TARVOS_ONEFILE_COMMAND}" ${options} -- "${app}" "${ARG_MAIN}" "${output}"
    DEPENDS ${depends} "${stamp}"
    COMMENT "Making the launcher ${ARG_OUTPUT_NAME}.exe"
    VERBATIM)
  _tarvos_launcher_target(${target} "${output}")
  add_dependencies(${target} ${target}_app_stamp)
endfunction()
