# deb-stage.cmake - run by cpack once it has staged the component of the
# run, before it makes the package: every manual page the component
# installed is compressed, as Debian has them (gzip -9n: the same bytes
# every time).  The stage holds only the component's files.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER pages INCLUDE REGEX "/share/man/man[^/]+/[^/]+$")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
foreach(page ${pages})
  execute_process(COMMAND gzip -9n "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
