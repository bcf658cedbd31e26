# Run by CPack on the staged install tree before it is archived: the archive is unpacked anywhere,
# so its pkg-config files take their prefix from their own folder (pkg-config's ${pcfiledir})
# instead of the staging folder they were installed to. libdir and includedir follow from prefix.
# Nothing to do where libdir or includedir is absolute: such an install does not move.

set(pc_dir "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_KESTRAFIN_PKGCONFIG_DIR}")
file(GLOB pc_files "${pc_dir}/*.pc")
foreach(pc_file IN LISTS pc_files)
  file(READ "${pc_file}" text)
  if(text MATCHES "\n(libdir|includedir)=/")
    continue()
  endif()
  string(REGEX REPLACE "^prefix=[^\n]*" "prefix=\${pcfiledir}/${CPACK_KESTRAFIN_PKGCONFIG_TO_PREFIX}"
         text "${text}")
  file(WRITE "${pc_file}" "${text}")
endforeach()
