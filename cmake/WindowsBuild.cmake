# Windows configuration: the launcher core, the launcher image, the launchers made from it, and their
# tests under Wine.
set(TARVOS_HOST_BIN_DIR "" CACHE PATH "Directory with the host build's tools (tarvos-onefile, tarvos-make-icon, tarvos-finish-image)")
include(cmake/ZstdDecoder.cmake)
foreach(tool IN ITEMS tarvos-onefile tarvos-make-icon tarvos-finish-image)
  if(NOT EXISTS "${TARVOS_HOST_BIN_DIR}/${tool}")
    message(FATAL_ERROR "${tool} not found in TARVOS_HOST_BIN_DIR='${TARVOS_HOST_BIN_DIR}': build the host preset first")
  endif()
endforeach()
if(NOT EXISTS "${ZSTD_SOURCE_DIR}/lib/zstd.h")
  message(FATAL_ERROR "zstd sources not found in ZSTD_SOURCE_DIR='${ZSTD_SOURCE_DIR}': run scripts/setup.sh")
endif()

# The decoder half of zstd only, as a static library.
set(zstd_lib "${ZSTD_SOURCE_DIR}/lib")
tarvos_zstd_decoder_sources(zstd_sources "${zstd_lib}")
add_library(zstd_decoder STATIC ${zstd_sources})
# The launcher shows its own messages, never zstd's error names. The decoder's size options stay off:
# no inlining, -Os, no BMI2 variant or only the prefetching sequence decoder decode clearly slower, and
# one Huffman or sequence decoder, or -O2, could not be shown to cost nothing (bench/IMAGE-SIZE.md).
target_compile_definitions(zstd_decoder PRIVATE ${TARVOS_ZSTD_DEFINITIONS} ZSTD_STRIP_ERROR_STRINGS)
set(TARVOS_ZSTD_OPTIONS "" CACHE STRING
    "More compile options for the decoder, to weigh its size options (bench/decoder-options.sh)")
target_compile_options(zstd_decoder PRIVATE -O3 ${TARVOS_ZSTD_OPTIONS})
target_include_directories(zstd_decoder PUBLIC "$<BUILD_INTERFACE:${zstd_lib}>")

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The launcher's failure operations are its own (base/failure_windows.cpp), in place of the C runtime's
# formatted output that the host tools' base/failure.cpp uses.
set(tarvos_core_portable_sources ${TARVOS_PORTABLE_SOURCES})
list(REMOVE_ITEM tarvos_core_portable_sources base/failure.cpp)
add_library(tarvos_core STATIC
  ${tarvos_core_portable_sources}
  base/environment_windows.cpp
  base/known_folders_windows.cpp
  base/failure_windows.cpp
  base/failure_dialog_windows.cpp
  base/system_library_windows.cpp
  base/directory_lock_windows.cpp
  launcher/extraction_directory_windows.cpp
  launcher/main_sequence.cpp
  launcher/progress_window_windows.cpp
  templates/expand_template_windows.cpp
  templates/run_values_windows.cpp
  payload/directories_windows.cpp
  # Platform-free, but over the extraction's own judgement of a file, which only the launcher has.
  payload/entries_in_place.cpp
  payload/extract_entry_windows.cpp
  payload/file_checksum_windows.cpp
  payload/parallel_unpack_windows.cpp
  payload/quick_check_windows.cpp
  removal/in_use_windows.cpp
  removal/removal_windows.cpp
  removal/removal_pass_windows.cpp
  child/run_child_windows.cpp)
target_include_directories(tarvos_core PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
                                              "$<INSTALL_INTERFACE:share/tarvos-onefile>")
target_compile_definitions(tarvos_core PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600)
# shell32 is loaded at run time (base/system_library.h); advapi32 tells who made a named object.
target_link_libraries(tarvos_core PUBLIC zstd_decoder ZLIB::ZLIB advapi32)
tarvos_strict(tarvos_core)
# The launcher throws nothing and asks no type at run time: without exceptions and RTTI, libstdc++'s
# unwinder, its terminate handler (with a name demangler) and the thread-local support they need stay
# out of the image. One section per function lets the linker drop what no launcher calls; data stays in
# the usual sections, since GCC for PE targets would move zero-filled variables such as the path
# buffers from .bss into .data, stored in the file.
target_compile_options(tarvos_core PRIVATE -fno-exceptions -fno-rtti -ffunction-sections -Oz)
# Only the loops a start spends its own time in are compiled for speed: reading the container's
# records and handing their data on, and the reads of the files whose checksums are taken (the decoder
# and the CRC-32 are compiled elsewhere). Everything else runs once per start or once per file, where
# the system's calls take the time, or beside the application (the removal of unused versions), or only
# on a long start (the progress window): there the size in every launcher counts, not the speed.
set_source_files_properties(payload/payload_stream.cpp payload/extract_entry_windows.cpp
                            payload/file_checksum_windows.cpp PROPERTIES COMPILE_OPTIONS -O3)

# The default icon, drawn by a host tool from committed source.
set(TARVOS_DEFAULT_ICON "${CMAKE_BINARY_DIR}/tarvos-default.ico")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TARVOS_HOST_BIN_DIR}/tarvos-make-icon")
execute_process(COMMAND "${TARVOS_HOST_BIN_DIR}/tarvos-make-icon" "${TARVOS_DEFAULT_ICON}.new"
                RESULT_VARIABLE icon_result)
if(NOT icon_result EQUAL 0)
  message(FATAL_ERROR "tarvos-make-icon failed")
endif()
# Replaced only when it changed.
file(COPY_FILE "${TARVOS_DEFAULT_ICON}.new" "${TARVOS_DEFAULT_ICON}" ONLY_IF_DIFFERENT)

# tarvos-onefile for Windows hosts: the packer with the whole zstd library (the compressor with
# several threads), static, so that it runs with the system's DLLs alone.
find_package(Threads REQUIRED)
tarvos_zstd_library(zstd_full "${zstd_lib}")
add_library(tarvos_portable STATIC ${TARVOS_PORTABLE_SOURCES})
target_include_directories(tarvos_portable PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarvos_portable PUBLIC zstd_full)
tarvos_strict(tarvos_portable)
set(TARVOS_ZSTD_LIBRARY zstd_full)
add_subdirectory(packer)
# -municode: wmain, so that arguments arrive as UTF-16 whatever the code page.
target_link_options(tarvos-onefile PRIVATE -municode -static -s -Wl,--no-insert-timestamp)

# Link options every Windows program of ours gets: no DLLs beyond the system's, Windows 6.0 as the
# oldest system, the launcher's stack, and no time stamp, so that the same inputs give the same image;
# sections that nothing refers to are dropped.
function(tarvos_windows_image_options target)
  target_link_options(${target} PRIVATE -static -s -Wl,--gc-sections -Xlinker --stack=9863168,4096
                      -Wl,--no-insert-timestamp
                      -Wl,--major-os-version,6 -Wl,--minor-os-version,0
                      -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)
endfunction()

# The launcher image: the launcher without anything that differs between launchers (no container, no
# settings, no resources). tarvos-onefile makes every launcher from it, this build's own included.
add_executable(tarvos_launcher_image WIN32 launcher/launcher_entry.cpp launcher/launcher_settings_windows.cpp)
target_link_libraries(tarvos_launcher_image PRIVATE tarvos_core)
target_link_options(tarvos_launcher_image PRIVATE -municode -mwindows)
# As the core: no exception or type support from libstdc++ in the launcher.
target_compile_options(tarvos_launcher_image PRIVATE -fno-exceptions -fno-rtti)
tarvos_windows_image_options(tarvos_launcher_image)
tarvos_strict(tarvos_launcher_image)
set_target_properties(tarvos_launcher_image PROPERTIES OUTPUT_NAME tarvos-launcher-image
                                                       RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
# The linker leaves data directory 10 empty: the host tool points it at the image's load configuration
# (launcher/launcher_entry.cpp) and writes the checksum again.
set_property(TARGET tarvos_launcher_image APPEND PROPERTY LINK_DEPENDS "${TARVOS_HOST_BIN_DIR}/tarvos-finish-image")
add_custom_command(TARGET tarvos_launcher_image POST_BUILD
                   COMMAND "${TARVOS_HOST_BIN_DIR}/tarvos-finish-image" "$<TARGET_FILE:tarvos_launcher_image>"
                   VERBATIM)

# This build's launchers are made by the host build's command from this build's image.
set(TARVOS_ONEFILE_COMMAND "${TARVOS_HOST_BIN_DIR}/tarvos-onefile")
set(TARVOS_LAUNCHER_IMAGE "${CMAKE_BINARY_DIR}/tarvos-launcher-image.exe")
set(TARVOS_ONEFILE_DEPENDS tarvos_launcher_image)
include(cmake/TarvosOnefile.cmake)

# ctest runs Windows programs under Wine in a prefix of this build tree.
set(TARVOS_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/wine/wine-run;--prefix;${TARVOS_WINE_PREFIX}")

# The package for users' own projects, installed together with the host build (which installs the
# command for Linux): the image, the command for Windows, and the CMake functions. It needs no
# compiler, so it is the same for every architecture: component "common", which the Linux packages of a
# release take from this build (scripts/release.sh).
install(FILES "${TARVOS_LAUNCHER_IMAGE}" DESTINATION share/tarvos-onefile COMPONENT common)
configure_file(cmake/TarvosOnefileConfig.cmake.in TarvosOnefileConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(TarvosOnefileConfigVersion.cmake COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES "${CMAKE_BINARY_DIR}/TarvosOnefileConfig.cmake" "${CMAKE_BINARY_DIR}/TarvosOnefileConfigVersion.cmake"
              cmake/TarvosOnefile.cmake
        DESTINATION lib/cmake/TarvosOnefile COMPONENT common)

add_subdirectory(examples)

option(TARVOS_BUILD_TESTS "Build the tests" ON)
if(TARVOS_BUILD_TESTS)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The suite's GoogleTest main: a failed SetUpTestSuite fails its tests rather than skipping them.
  add_library(tarvos_test_main STATIC tests/common/test_main.cpp)
  target_link_libraries(tarvos_test_main PUBLIC gtest)
  tarvos_strict(tarvos_test_main)
  add_subdirectory(tests/windows)
  add_subdirectory(tests/completion)
  add_subdirectory(tests/layout)
endif()

option(TARVOS_BUILD_BENCH "Build the benchmark's Windows programs (bench/run turns it on in its own build tree)" OFF)
if(TARVOS_BUILD_BENCH)
  add_subdirectory(bench/windows)
endif()
