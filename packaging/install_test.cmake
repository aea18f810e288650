# Installs the built project into a scratch folder through DESTDIR, or packs it as a .deb, and
# checks that exactly the binary, the man page, the bash completion, the copyright file, the
# change log and the example come out, in the folders the build was configured with (and in the package the
# Debian change log and the lintian overrides).
# cmake -DBUILD=<build folder> -DOUT=<scratch folder> -DPREFIX=<install prefix>
#       -DBINDIR=<dir> -DMANDIR=<dir> -DDATADIR=<dir> -DDOCDIR=<dir> -DMAN=<page> -DCHANGELOG=<file>
#       -DDEBIAN_CHANGELOG=<file> [-DDPKG_DEB=<dpkg-deb> -DCPACK=<cpack>] -P install_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD OUT PREFIX BINDIR MANDIR DATADIR DOCDIR MAN CHANGELOG DEBIAN_CHANGELOG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# A folder of the GNU install layout, under the prefix unless it was given whole.
function(install_dir out prefix dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_files what prefix found)
  install_dir(bin "${prefix}" "${BINDIR}")
  install_dir(man "${prefix}" "${MANDIR}")
  install_dir(data "${prefix}" "${DATADIR}")
  install_dir(doc "${prefix}" "${DOCDIR}")
  set(want ${bin}/namelst ${man}/man1/${MAN} ${data}/bash-completion/completions/namelst
           ${doc}/copyright ${doc}/${CHANGELOG} ${doc}/examples/sample.idx)
  list(SORT want)
  list(SORT found)
  if(NOT want STREQUAL found)
    string(REPLACE ";" "\n  " want "${want}")
    string(REPLACE ";" "\n  " found "${found}")
    message(FATAL_ERROR "${what} holds:\n  ${found}\nwanted:\n  ${want}")
  endif()
endfunction()

if(NOT DEFINED DPKG_DEB)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT}
                          ${CMAKE_COMMAND} --install ${BUILD}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${OUT} ${OUT}/*)
  list(TRANSFORM found PREPEND /)
  expect_files("the DESTDIR install" "${PREFIX}" "${found}")
  install_dir(bin "${PREFIX}" "${BINDIR}")
  find_program(installed namelst PATHS ${OUT}${bin} NO_DEFAULT_PATH NO_CACHE)
  if(NOT installed)
    message(FATAL_ERROR "the installed binary is not executable")
  endif()
  return()
endif()

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT}
                WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB gave status ${status} and ${count} packages:\n${log}")
endif()
execute_process(COMMAND ${DPKG_DEB} -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed: ${status}")
endif()
# Lines like "-rwxr-xr-x root/root 123 2024-01-01 00:00 ./usr/bin/namelst"; folders end in "/".
string(REGEX MATCHALL "\\./[^\n]*[^/\n](\n|$)" found "${listing}")
list(TRANSFORM found STRIP)
list(TRANSFORM found REPLACE "^\\." "")
# The package alone carries the Debian change log and the lintian overrides.
install_dir(doc /usr "${DOCDIR}")
foreach(only ${doc}/${DEBIAN_CHANGELOG} /usr/share/lintian/overrides/namelst)
  if(NOT only IN_LIST found)
    message(FATAL_ERROR "the package has no ${only}")
  endif()
  list(REMOVE_ITEM found ${only})
endforeach()
expect_files("the package" /usr "${found}")
execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Package: namelst" OR NOT fields MATCHES "Depends: .*libc6")
  message(FATAL_ERROR "unexpected control fields:\n${fields}")
endif()
