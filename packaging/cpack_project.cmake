# Read by cpack before it packs. A package built without SOURCE_DATE_EPOCH takes the time of the
# newest debian/changelog entry, as dpkg-buildpackage does: file times, and so the package's
# bytes, then depend on the source alone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_NAMELST_SOURCE_DATE_EPOCH}")
endif()
