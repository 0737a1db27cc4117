# The programs as released (scripts/release.sh turns TARVOS_RELEASE on in build trees of its own).
# Everyday builds are unchanged by this file.
option(TARVOS_RELEASE "Build the shipped programs as released: linker maps, the Linux command with static libraries" OFF)

# The documents every package ships, named once: the packaging, the manual page and the release tests
# take them from here. TARVOS_USER_GUIDE is the guide for the people who download a release, under the
# name the packages give it: their README. It is made from TARVOS_USER_GUIDE_SOURCE, which sits at the
# top of the tree as the README does at the top of the archives, so that its links lead to the same
# files in both; the repository's own README is for its developers and is not shipped. The documents
# are named as the packages have them, each at its path in the tree: at the top of the archives,
# below /usr/share/doc/tarvos-onefile in the Debian package (compressed there, but for the pictures;
# LICENSE is in its copyright file).
set(TARVOS_USER_GUIDE README.md)
set(TARVOS_USER_GUIDE_SOURCE GUIDE.md)
set(TARVOS_SHIPPED_DOCUMENTS
    ${TARVOS_USER_GUIDE} LICENSE THIRD-PARTY-NOTICES CHANGELOG.md docs/images/progress-window-1x.png
    docs/images/progress-window-2x.png docs/images/failure-dialog-1x.png docs/images/failure-dialog-2x.png)
# A shipped document's file in the tree, relative to its top.
function(_tarvos_document_source doc result)
  if(doc STREQUAL TARVOS_USER_GUIDE)
    set(${result} "${TARVOS_USER_GUIDE_SOURCE}" PARENT_SCOPE)
  else()
    set(${result} "${doc}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT TARVOS_RELEASE)
  # The release's tests (they make releases of their own) run with the Windows tests, under Wine.
  if(WIN32 AND TARVOS_BUILD_TESTS)
    add_subdirectory(tests/release)
  endif()
  # The documents' links in the tree, with the host's other checks of the tree (tests/layout), on
  # every system: releases, and so the release's tests, are made only on Debian 12.
  if(NOT WIN32 AND TARVOS_BUILD_TESTS)
    set(shipped_sources)
    foreach(doc IN LISTS TARVOS_SHIPPED_DOCUMENTS)
      _tarvos_document_source("${doc}" source)
      list(APPEND shipped_sources "${source}")
    endforeach()
    add_test(NAME Layout.DocumentsLinkToWhatIsThere COMMAND "${PROJECT_SOURCE_DIR}/tests/layout/check-links.sh"
                                                            "${PROJECT_SOURCE_DIR}" ${shipped_sources})
  endif()
  return()
endif()

# A linker map beside every shipped program: THIRD-PARTY-NOTICES is derived from them
# (scripts/third-party-notices.sh).
set(TARVOS_MAP_DIR "${CMAKE_BINARY_DIR}/maps")
file(MAKE_DIRECTORY "${TARVOS_MAP_DIR}")
function(_tarvos_release_map target name)
  target_link_options(${target} PRIVATE "-Wl,-Map=${TARVOS_MAP_DIR}/${name}.map")
endfunction()

if(WIN32)
  _tarvos_release_map(tarvos-onefile tarvos-onefile.exe)
  _tarvos_release_map(tarvos_launcher_image tarvos-launcher-image.exe)
  return()
endif()

_tarvos_release_map(tarvos-onefile tarvos-onefile)
# The Linux command carries zstd and zlib: zstd as every host build has it (cmake/HostBuild.cmake,
# from the same source tree as the Windows command and the launcher image), and zlib's static library
# here, so that a system without them or with other versions of them runs the command all the same.
# The C and C++ runtimes stay shared libraries: linked in, they would ask for a newer C library than
# they do as they are.
find_library(TARVOS_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${TARVOS_ZLIB_ARCHIVE}"
                                            IMPORTED_LOCATION_RELEASE "${TARVOS_ZLIB_ARCHIVE}")
# Stripped, and its relocations read-only before it starts (scripts/release.sh adds Debian's compile
# flags for hardening).
target_link_options(tarvos-onefile PRIVATE -s -Wl,-z,relro,-z,now)
# packer/CMakeLists.txt also removes the compilers' version strings (.comment) after the link.

# Leads a Markdown text's links to the files under other names: each of LINKS is "from|to", a link
# to "from" or to a heading of it becomes one to "to".
function(_tarvos_relink text_var links)
  set(text "${${text_var}}")
  foreach(link IN LISTS links)
    string(REPLACE "|" ";" link "${link}")
    list(GET link 0 from)
    list(GET link 1 to)
    string(REPLACE "](${from})" "](${to})" text "${text}")
    string(REPLACE "](${from}#" "](${to}#" text "${text}")
  endforeach()
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# The documents of the archives, at their top: component "docs". The Markdown ones as the archives
# have them, in archive-docs: a link to the guide leads to it under its shipped name.
set(archive_docs "${CMAKE_BINARY_DIR}/archive-docs")
set(guide_link "${TARVOS_USER_GUIDE_SOURCE}|${TARVOS_USER_GUIDE}")
foreach(doc IN LISTS TARVOS_SHIPPED_DOCUMENTS)
  get_filename_component(doc_dir "${doc}" DIRECTORY)
  if(NOT doc_dir)
    set(doc_dir .)
  endif()
  _tarvos_document_source("${doc}" source)
  set(source "${PROJECT_SOURCE_DIR}/${source}")
  list(APPEND TARVOS_DOCUMENT_SOURCES "${source}")
  if(doc MATCHES "\\.md$")
    file(READ "${source}" text)
    _tarvos_relink(text "${guide_link}")
    set(source "${archive_docs}/${doc}")
    file(WRITE "${source}" "${text}")
  endif()
  install(FILES "${source}" DESTINATION "${doc_dir}" COMPONENT docs)
endforeach()

# The Debian package: the command, the Windows build's "common" component (the launcher image and the
# CMake package), and Debian's documents, under /usr. The Windows build's tree is named when this one is
# configured; cpack runs when both are built.
set(TARVOS_WINDOWS_BUILD_DIR "" CACHE PATH "The release's Windows build tree, whose common component the Debian package takes")
if(NOT TARVOS_WINDOWS_BUILD_DIR)
  message(FATAL_ERROR "a release's host build needs TARVOS_WINDOWS_BUILD_DIR")
endif()
set(TARVOS_MAINTAINER "" CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
if(NOT TARVOS_MAINTAINER MATCHES "^[^<>]+ <[^<>@]+@[^<>@]+>$")
  message(FATAL_ERROR "a release's host build needs TARVOS_MAINTAINER as \"Name <address>\", not '${TARVOS_MAINTAINER}'")
endif()

# /usr/share/doc/tarvos-onefile: the copyright file (our license and the third-party notices), a
# changelog in Debian's format that points to CHANGELOG.md, which comes along.
set(debian_docs "${CMAKE_BINARY_DIR}/debian-docs")
file(MAKE_DIRECTORY "${debian_docs}")
file(READ LICENSE license)
file(READ THIRD-PARTY-NOTICES notices)
file(WRITE "${debian_docs}/copyright"
"tarvos-onefile ${PROJECT_VERSION}

${license}
The programs of this package also contain code of others. Their notices, as THIRD-PARTY-NOTICES of
the release has them, follow. On Debian systems, the complete text of the GNU General Public License
version 3 is in /usr/share/common-licenses/GPL-3, and that of the GNU Lesser General Public License
version 2.1 in /usr/share/common-licenses/LGPL-2.1.

${notices}")
string(TIMESTAMP release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${debian_docs}/changelog"
"tarvos-onefile (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}: see /usr/share/doc/tarvos-onefile/CHANGELOG.md.gz.

 -- ${TARVOS_MAINTAINER}  ${release_date}
")
# gzip -9n: no name and no time in the header, as Debian asks.
function(_tarvos_gzip from to)
  execute_process(COMMAND gzip -9n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endfunction()
_tarvos_gzip("${debian_docs}/changelog" "${debian_docs}/changelog.gz")
install(FILES "${debian_docs}/copyright" "${debian_docs}/changelog.gz" DESTINATION share/doc/tarvos-onefile
        COMPONENT debian)
# The shipped documents as Debian has them: text compressed, pictures as they are, LICENSE only in the
# copyright file. Links in the Markdown documents lead to the files under the names they have here.
set(debian_links)
foreach(doc IN LISTS TARVOS_SHIPPED_DOCUMENTS)
  if(doc STREQUAL "LICENSE")
    list(APPEND debian_links "LICENSE|copyright")
  elseif(NOT doc MATCHES "\\.png$")
    list(APPEND debian_links "${doc}|${doc}.gz")
  endif()
endforeach()
foreach(doc IN LISTS TARVOS_SHIPPED_DOCUMENTS)
  get_filename_component(doc_dir "${doc}" DIRECTORY)
  if(doc STREQUAL "LICENSE")
    continue()
  elseif(doc MATCHES "\\.png$")
    install(FILES "${doc}" DESTINATION "share/doc/tarvos-onefile/${doc_dir}" COMPONENT debian)
    continue()
  endif()
  file(MAKE_DIRECTORY "${debian_docs}/${doc_dir}")
  _tarvos_document_source("${doc}" text_file)
  set(text_file "${PROJECT_SOURCE_DIR}/${text_file}")
  if(doc MATCHES "\\.md$")
    # The archives' text, whose links name the shipped files.
    file(READ "${archive_docs}/${doc}" text)
    _tarvos_relink(text "${debian_links}")
    set(text_file "${debian_docs}/${doc}")
    file(WRITE "${text_file}" "${text}")
  endif()
  _tarvos_gzip("${text_file}" "${debian_docs}/${doc}.gz")
  install(FILES "${debian_docs}/${doc}.gz" DESTINATION "share/doc/tarvos-onefile/${doc_dir}" COMPONENT debian)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVOS_DOCUMENT_SOURCES})

# The manual page, docs/tarvos-onefile.1.in with the release's version and date.
set(man_page "${debian_docs}/tarvos-onefile.1.gz")
add_custom_command(OUTPUT "${man_page}"
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}/docs/tarvos-onefile.1.in" "-DVERSION=${PROJECT_VERSION}"
          "-DUSER_GUIDE=${TARVOS_USER_GUIDE}" "-DOUTPUT=${man_page}" -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/docs/tarvos-onefile.1.in" "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
  VERBATIM)
add_custom_target(tarvos_man_page ALL DEPENDS "${man_page}")
install(FILES "${man_page}" DESTINATION share/man/man1 COMPONENT debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvos-onefile)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARVOS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};TarvosOnefile;Unspecified;/"
    "${TARVOS_WINDOWS_BUILD_DIR};TarvosOnefile;common;/"
    "${CMAKE_BINARY_DIR};TarvosOnefile;debian;/")
# Directories the installation makes get these permissions whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the command's shared libraries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "makes self-extracting onefile launchers for 64-bit Windows
tarvos-onefile packs a Windows application (its main program, DLLs and data
files) into one 64-bit Windows program, a onefile launcher. On every start
the launcher unpacks the application into a directory of the user's, writing
only the files that are not already there with the right content, starts the
main program with the launcher's own arguments, waits for it and exits with
its exit status.

This package holds the tarvos-onefile command, the prebuilt launcher image
that it completes with an application (no compiler is needed), and a CMake
package: find_package(TarvosOnefile) gives tarvos_add_onefile(), which makes
a launcher as a build step in a project of any language or of none.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/cpack")
include(CPack)
