# What the build takes from the release's records, checked against the project's version (the
# one place it is named, in the top-level CMakeLists.txt):
#   NEWS.md, newest entry "## VERSION (YYYY-MM-DD)"   -> NAMELST_RELEASE_DATE (the man page's)
#   debian/changelog, newest entry and its signature  -> NAMELST_DEBIAN_REVISION,
#                                                        NAMELST_MAINTAINER,
#                                                        NAMELST_CHANGELOG_EPOCH
# NAMELST_CHANGELOG_EPOCH is that entry's time in seconds since 1970, which dpkg-buildpackage
# takes as SOURCE_DATE_EPOCH; a CPack package built without one takes it too. debian/ is in a
# checkout, not in the release tarball: without it NAMELST_DEBIAN is false and the rest unset.
set(namelst_news_file ${PROJECT_SOURCE_DIR}/NEWS.md)
set(namelst_changelog_file ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${namelst_news_file})

file(READ ${namelst_news_file} namelst_news)
if(NOT namelst_news MATCHES
   "\n## ([^ \n]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)\n")
  message(FATAL_ERROR "NEWS.md has no entry headed \"## VERSION (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md's newest entry is ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for the new version")
endif()
set(NAMELST_RELEASE_DATE ${CMAKE_MATCH_2})

if(NOT EXISTS ${namelst_changelog_file})
  set(NAMELST_DEBIAN FALSE)
  return()
endif()
set(NAMELST_DEBIAN TRUE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${namelst_changelog_file})
file(READ ${namelst_changelog_file} namelst_changelog)
if(NOT namelst_changelog MATCHES "^namelst \\(([^)]+)-([^-)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not begin with an entry namelst (VERSION-REVISION)")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add one (dch -v ${PROJECT_VERSION}-1)")
endif()
set(NAMELST_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT namelst_changelog MATCHES "\n -- ([^\n]+ <[^>\n]+>)  ([^\n]+)\n")
  message(FATAL_ERROR "debian/changelog's newest entry has no signature line")
endif()
set(NAMELST_MAINTAINER "${CMAKE_MATCH_1}")
set(namelst_signed "${CMAKE_MATCH_2}")
set(namelst_two "([0-9][0-9])")
if(NOT namelst_signed MATCHES
   "^[A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ${namelst_two}:${namelst_two}:${namelst_two} ([-+])${namelst_two}${namelst_two}$")
  message(FATAL_ERROR "debian/changelog's newest entry has a date not in the form of "
                      "\"Fri, 25 Dec 2026 12:00:00 +0000\": ${namelst_signed}")
endif()
set(namelst_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND namelst_months "${CMAKE_MATCH_2}" namelst_month)
if(namelst_month LESS 0)
  message(FATAL_ERROR "debian/changelog: no month ${CMAKE_MATCH_2}")
endif()
# Days since 1970-01-01 of the Gregorian date, counted from a year that begins in March so that
# the leap day comes last.
set(namelst_year ${CMAKE_MATCH_3})
if(namelst_month LESS 2)
  math(EXPR namelst_year "${namelst_year} - 1")
endif()
math(EXPR namelst_march_month "(${namelst_month} + 10) % 12")
math(EXPR namelst_days
     "${namelst_year} * 365 + ${namelst_year} / 4 - ${namelst_year} / 100 + ${namelst_year} / 400
      + (153 * ${namelst_march_month} + 2) / 5 + ${CMAKE_MATCH_1} - 1 - 719468")
# The signature's offset from UTC is taken away.
math(EXPR NAMELST_CHANGELOG_EPOCH
     "${namelst_days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}
      ${CMAKE_MATCH_7}-1 * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
