# Run by CPack on the staged files before it packs the Debian package: strips the ELF files as
# Debian's own tools do (the compiler's .comment and .note sections go too), puts the
# machine-readable copyright file in the licence's place and adds what only the package holds,
# the Debian change log and the lintian overrides.
if(CPACK_STRIP_FILES AND CPACK_NAMELST_OBJCOPY)
  file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(file IN LISTS staged)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46" OR IS_SYMLINK "${file}")
      continue()
    endif()
    execute_process(COMMAND "${CPACK_NAMELST_OBJCOPY}" --remove-section=.comment
                            --remove-section=.note "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${file}: ${status}")
    endif()
  endforeach()
endif()
# Made with the usual modes whatever the umask, so that the package's bytes do not depend on it.
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                WORLD_EXECUTE)
set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_NAMELST_DOCDIR}")
file(COPY_FILE "${CPACK_NAMELST_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_NAMELST_DEBIAN_CHANGELOG}" "${doc}/${CPACK_NAMELST_DEBIAN_CHANGELOG_NAME}")
file(CHMOD "${doc}/copyright" "${doc}/${CPACK_NAMELST_DEBIAN_CHANGELOG_NAME}"
     PERMISSIONS ${file_mode})
set(lintian "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian")
file(MAKE_DIRECTORY "${lintian}/overrides")
file(CHMOD "${lintian}" "${lintian}/overrides" PERMISSIONS ${folder_mode})
file(COPY_FILE "${CPACK_NAMELST_OVERRIDES}" "${lintian}/overrides/namelst")
file(CHMOD "${lintian}/overrides/namelst" PERMISSIONS ${file_mode})
