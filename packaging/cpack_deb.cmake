# The Debian package by CPack, from a checkout: its facts are the source package's in debian/.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${namelst_debian}/copyright ${namelst_debian}/control
             ${namelst_debian}/namelst.lintian-overrides)

# The machine-readable copyright file must hold the licence text of LICENSE, in the paragraph
# form of the format (a lone "." for an empty line).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE namelst_license)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" namelst_license
       "${namelst_license}")
string(STRIP "${namelst_license}" namelst_license)
string(REGEX REPLACE "\n\n" "\n.\n" namelst_license "${namelst_license}")
string(REGEX REPLACE "\n" "\n " namelst_license " ${namelst_license}")
file(READ ${namelst_debian}/copyright namelst_copyright)
string(FIND "${namelst_copyright}" "\nLicense: Expat\n${namelst_license}\n" namelst_found)
if(namelst_found LESS 0)
  message(FATAL_ERROR "debian/copyright's Expat licence text is not the one in LICENSE")
endif()
set(CPACK_NAMELST_COPYRIGHT ${namelst_debian}/copyright)

# Described as debian/control describes the source package's.
file(READ ${namelst_debian}/control namelst_control)
if(NOT namelst_control MATCHES "\nPackage: namelst\n(.*)$")
  message(FATAL_ERROR "debian/control has no paragraph for the package namelst")
endif()
set(namelst_binary_paragraph "${CMAKE_MATCH_1}")
foreach(field Section Priority)
  if(NOT namelst_control MATCHES "\n${field}: ([^\n]+)\n")
    message(FATAL_ERROR "debian/control has no ${field}")
  endif()
  string(TOUPPER ${field} upper)
  set(CPACK_DEBIAN_PACKAGE_${upper} "${CMAKE_MATCH_1}")
endforeach()
if(NOT namelst_binary_paragraph MATCHES "\nDescription: ([^\n]+)\n((( [^\n]+)\n?)+)")
  message(FATAL_ERROR "debian/control's package namelst has no description")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
# CPack puts the summary first and indents the other lines itself.
string(REGEX REPLACE "(^|\n) " "\\1" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CMAKE_MATCH_2}")
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME namelst)
set(CPACK_PACKAGE_VENDOR "The namelst developers")
set(CPACK_PACKAGE_CONTACT "${NAMELST_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NAMELST_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Folders the install makes get the usual mode whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb_members.cmake)
set(CPACK_NAMELST_AR "${CMAKE_AR}")
set(CPACK_NAMELST_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_NAMELST_OVERRIDES ${namelst_debian}/namelst.lintian-overrides)
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(CPACK_NAMELST_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
else()
  set(CPACK_NAMELST_DOCDIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()
# Every file's time in the package is SOURCE_DATE_EPOCH, from the change log when the build
# has none (packaging/cpack_project.cmake), so that the same source gives the same bytes.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cpack_project.cmake)
set(CPACK_NAMELST_SOURCE_DATE_EPOCH ${NAMELST_CHANGELOG_EPOCH})
# dpkg-shlibdeps finds the libraries' packages; CPack picks the binaries for it with `file`.
find_program(NAMELST_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(NAMELST_FILE file)
if(NAMELST_DPKG_SHLIBDEPS AND NAMELST_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
