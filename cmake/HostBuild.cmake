# Host configuration: build tools and native tests.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# zstd from the same source tree as the launcher's decoder and the Windows command, not the system's
# libzstd: the command's compressor is then the same code on every release it is built on, so that
# the same image and inputs make the same launcher, byte for byte (Debian 12 has libzstd 1.5.4,
# Debian 13 1.5.7, whose output differs). The worker threads are in it as well.
include(cmake/ZstdDecoder.cmake)
if(NOT EXISTS "${ZSTD_SOURCE_DIR}/lib/zstd.h")
  message(FATAL_ERROR "zstd sources not found in ZSTD_SOURCE_DIR='${ZSTD_SOURCE_DIR}': run scripts/setup.sh")
endif()
tarvos_zstd_library(zstd_full "${ZSTD_SOURCE_DIR}/lib")
target_link_libraries(zstd_full PUBLIC Threads::Threads)
set(TARVOS_ZSTD_LIBRARY zstd_full)

add_library(tarvos_portable STATIC ${TARVOS_PORTABLE_SOURCES})
target_include_directories(tarvos_portable PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarvos_portable PUBLIC zstd_full)
tarvos_strict(tarvos_portable)

add_subdirectory(packer)

add_executable(tarvos-make-icon resources/make_icon.cpp)
target_link_libraries(tarvos-make-icon PRIVATE ZLIB::ZLIB)
tarvos_strict(tarvos-make-icon)
# Points the linked launcher image's data directory 10 at its load configuration.
add_executable(tarvos-finish-image resources/finish_image.cpp)
target_link_libraries(tarvos-finish-image PRIVATE tarvos_packer)
tarvos_strict(tarvos-finish-image)

option(TARVOS_BUILD_TESTS "Build the native tests" ON)
if(TARVOS_BUILD_TESTS)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The suite's GoogleTest main: a failed SetUpTestSuite fails its tests rather than skipping them.
  add_library(tarvos_test_main STATIC tests/common/test_main.cpp)
  target_link_libraries(tarvos_test_main PUBLIC gtest)
  tarvos_strict(tarvos_test_main)
  add_subdirectory(tests/native)
  add_subdirectory(tests/tools)
  add_subdirectory(tests/layout)
  add_subdirectory(tests/bench)
endif()

option(TARVOS_BUILD_BENCH "Build the benchmark's native tools (bench/run turns it on in its own build tree)" OFF)
if(TARVOS_BUILD_BENCH)
  add_subdirectory(bench/host)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_subdirectory(tests/fuzz)
endif()
