# The release archive, one command: cmake --build --preset <linux|windows-x86> --target package
# writes kestrafin-<version>-linux-<processor>.tar.gz (the install tree) or
# kestrafin-<version>-windows-x86.zip (the integrator's folder) into the build folder. Each holds
# one top folder of the same name.

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(kestrafin_platform windows-x86)
  else()
    set(kestrafin_platform windows-x64)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" kestrafin_platform)
  # The archive is unpacked anywhere: its pkg-config files find their prefix from their own folder.
  file(RELATIVE_PATH CPACK_KESTRAFIN_PKGCONFIG_TO_PREFIX
       "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" CPACK_KESTRAFIN_PKGCONFIG_TO_PREFIX
         "${CPACK_KESTRAFIN_PKGCONFIG_TO_PREFIX}")
  set(CPACK_KESTRAFIN_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/KestrafinRelocatePkgConfig.cmake")
endif()

set(CPACK_PACKAGE_NAME kestrafin)
set(CPACK_PACKAGE_VENDOR Kestrafin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "One technical-analysis oscillator, bit for bit the same on every host")
# The archive and its top folder, without the file name extension.
set(KESTRAFIN_RELEASE_NAME "kestrafin-${PROJECT_VERSION}-${kestrafin_platform}")
set(CPACK_PACKAGE_FILE_NAME "${KESTRAFIN_RELEASE_NAME}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
# No build trees or version control in a source archive (the package_source target).
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\.git/" "/\\.git$")
include(CPack)
