# Writes and installs the pkg-config files for the prefix of the install under way. Included by
# the install script with KESTRAFIN_PC_TEMPLATES, KESTRAFIN_PC_WORK_DIR, KESTRAFIN_LIBDIR,
# KESTRAFIN_INCLUDEDIR and PROJECT_VERSION set; CMAKE_INSTALL_PREFIX is the install's own.
# libdir and includedir are written from ${prefix}, so that prefix= is the one line naming a place.

set(KESTRAFIN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${KESTRAFIN_${kind}}")
    set(KESTRAFIN_PC_${kind} "${KESTRAFIN_${kind}}")
  else()
    set(KESTRAFIN_PC_${kind} "\${prefix}/${KESTRAFIN_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${KESTRAFIN_LIBDIR}")
  set(destination "${KESTRAFIN_LIBDIR}/pkgconfig")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${KESTRAFIN_LIBDIR}/pkgconfig")
endif()

# One work folder per destination: installs to different places may run at once.
string(SHA1 install_key "$ENV{DESTDIR}${destination}")
string(SUBSTRING "${install_key}" 0 16 install_key)
foreach(template IN LISTS KESTRAFIN_PC_TEMPLATES)
  get_filename_component(name "${template}" NAME_WLE)
  configure_file("${template}" "${KESTRAFIN_PC_WORK_DIR}/${install_key}/${name}" @ONLY)
  file(INSTALL DESTINATION "${destination}" TYPE FILE
       FILES "${KESTRAFIN_PC_WORK_DIR}/${install_key}/${name}")
endforeach()
