# Run by CPack on the Debian package it has made: CPack gives the package's three members the
# modes of the umask, so they are packed again in ar's deterministic mode (owner 0, time 0, mode
# 644), in their order, as dpkg-deb reads them; the package's bytes then depend on the source
# alone.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(members debian-binary control.tar.gz data.tar.gz)
  set(scratch "${package}.members")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  execute_process(COMMAND "${CPACK_NAMELST_AR}" t "${package}" OUTPUT_VARIABLE listed
                  RESULT_VARIABLE status)
  string(REPLACE "\n" ";" listed "${listed}")
  list(REMOVE_ITEM listed "")
  if(NOT status EQUAL 0 OR NOT listed STREQUAL "${members}")
    message(FATAL_ERROR "${package} holds \"${listed}\", wanted \"${members}\"")
  endif()
  execute_process(COMMAND "${CPACK_NAMELST_AR}" x "${package}" WORKING_DIRECTORY "${scratch}"
                  RESULT_VARIABLE status)
  if(status EQUAL 0)
    file(REMOVE "${package}")
    execute_process(COMMAND "${CPACK_NAMELST_AR}" rcD "${package}" ${members}
                    WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE status)
  endif()
  file(REMOVE_RECURSE "${scratch}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not pack ${package} again: ${status}")
  endif()
endforeach()
