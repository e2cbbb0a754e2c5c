# deb-version.cmake - read by cpack once a run: the package's version is
# that of the one component the run makes (make deb: cpack -D
# CPACK_COMPONENTS_ALL=door, then kit), as packaging.cmake gives it.
list(LENGTH CPACK_COMPONENTS_ALL deb_count)
if(NOT deb_count EQUAL 1 OR NOT DEFINED CPACK_QUILLET_${CPACK_COMPONENTS_ALL}_VERSION)
  message(FATAL_ERROR "one component a run, each of its own version: make deb "
                      "(cpack -D CPACK_COMPONENTS_ALL=COMPONENT), not ${CPACK_COMPONENTS_ALL}")
endif()
set(CPACK_PACKAGE_VERSION ${CPACK_QUILLET_${CPACK_COMPONENTS_ALL}_VERSION})
