# Host configuration: build tools and native tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_library(tarvos_portable STATIC ${TARVOS_PORTABLE_SOURCES})
target_include_directories(tarvos_portable PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tarvos_portable PUBLIC PkgConfig::ZSTD)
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
  add_subdirectory(tests/native)
  add_subdirectory(tests/tools)
  add_subdirectory(tests/layout)
endif()

option(TARVOS_BUILD_BENCH "Build the benchmark's native tools (bench/run turns it on in its own build tree)" OFF)
if(TARVOS_BUILD_BENCH)
  add_subdirectory(bench/host)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_subdirectory(tests/fuzz)
endif()
