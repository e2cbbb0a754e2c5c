# packaging.cmake - the Debian packages (make deb): one for each install
# component, made by CPack's DEB generator from what the component installs,
# so a program or page added to a component is in its package with no list
# to keep here.
#
#   component  package      version            section
#   door       quillet      the project's      comm
#   kit        libpumo-dev  the kit's          libdevel
#
# A build for the packages (make deb) is configured with QUILLET_DEB on and
# the prefix /usr.  Then each component also installs the two files Debian
# wants of every package, its copyright and its changelog, in the package's
# document directory, and the kit's documents go there too.  CPack stages
# the components, compresses their manual pages (deb-stage.cmake) and makes
# one package a run: make deb runs it once for each component, since the
# two packages carry different versions (deb-version.cmake).

option(QUILLET_DEB "Lay out the install as the Debian packages carry it (make deb)" OFF)
set(QUILLET_DEB_MAINTAINER "QUILLET and PUMO authors <quillet@example.org>"
    CACHE STRING "The Maintainer of the Debian packages")

set(deb_components door kit)
string(REPLACE ";" " " deb_list "${deb_components}")
file(WRITE ${CMAKE_BINARY_DIR}/deb/components "${deb_list}\n")   # for make deb
set(deb_door_package quillet)
set(deb_door_version ${PROJECT_VERSION})
set(deb_door_section comm)
set(deb_door_description "door for multi-node BBS hosts: notices for uploaders
QUILLET is a door for the system operator who has just taken an upload
off the file areas: it asks which file was removed and who uploaded it,
offers the removal reasons of a reason list file and leaves the uploader
a coloured notice in his short-message file, marking every node where he
is on line.  The operator's commands that go with it come along, such as
quillet-pending, which shows what waits on the host.")
set(deb_kit_package libpumo-dev)
set(deb_kit_version ${PUMO_VERSION})
set(deb_kit_section libdevel)
set(deb_kit_description "door kit for multi-node BBS hosts (development files)
PUMO does what every BBS door needs inside the host: it loads the session
from the drop file, sends text with colour codes to the caller, pauses at
each full screen, edits input lines, keeps the caller's time limit, and
reads and writes the host's node file, user index and message files.
This package has the static library, its headers, pkg-config and CMake
files, the manual pumo(3), the page for door authors, the example doors'
sources, and pumo-host, a throwaway multi-node host to try a door on in a
terminal.")

# Where each component's documents go: its package's directory in a build
# for the packages (Debian's rule), else the project's and the kit's own.
if(QUILLET_DEB)
  set(PUMO_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_kit_package})
  if(NOT CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_door_package}")
    message(FATAL_ERROR "the door's documents (${CMAKE_INSTALL_DOCDIR}) are not in its package's directory")
  endif()
else()
  set(PUMO_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pumo)
endif()

# The copyright file, in Debian's machine-readable form, from LICENSE: its
# copyright line and its text as the licence.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(deb_copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n+" "" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
set(deb_license_text " ${license}")

# The changelog's one entry dated as the build (SOURCE_DATE_EPOCH, when set,
# for the same bytes every time), in the form dpkg reads
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

foreach(c ${deb_components})
  set(pkg ${deb_${c}_package})
  string(TOUPPER ${c} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${pkg})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${deb_${c}_section})
  set(CPACK_DEBIAN_${C}_DESCRIPTION "${deb_${c}_description}")
  set(CPACK_QUILLET_${c}_VERSION ${deb_${c}_version})   # for deb-version.cmake
  if(QUILLET_DEB)
    set(deb_package ${pkg})
    set(deb_version ${deb_${c}_version})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/deb-copyright.in deb/${pkg}/copyright @ONLY)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/deb-changelog.in deb/${pkg}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/deb/${pkg}/changelog RESULT_VARIABLE gz)
    if(NOT gz EQUAL 0)
      message(FATAL_ERROR "gzip failed on deb/${pkg}/changelog")
    endif()
    install(FILES ${CMAKE_BINARY_DIR}/deb/${pkg}/copyright ${CMAKE_BINARY_DIR}/deb/${pkg}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${c})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the QUILLET and PUMO authors")
set(CPACK_PACKAGE_CONTACT "${QUILLET_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL ${deb_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb-version.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-stage.cmake)
include(CPack)
