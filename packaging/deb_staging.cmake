# Run by CPack on the staged files before it packs the Debian package: strips the ELF files as
# Debian's own tools do (the compiler's .comment and .note sections go too) and adds the lintian
# overrides.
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
set(overrides "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_NAMELST_OVERRIDES}" "${overrides}/namelst")
