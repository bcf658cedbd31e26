# What `cmake --install` puts in place, which is also what the release archive holds.
#
# Linux and the like: the layout a distribution expects (GNUInstallDirs), relocatable. The shared
# library (libKestrafin.so, the name hosts load, links to libKestrafin.so.1, the soname), the
# static libraries of the C++ streaming API and of the batch calls, the headers, the program, a
# CMake package with the targets Kestrafin::Kestrafin, Kestrafin::Stream and Kestrafin::Batch, and
# pkg-config files for each.
# Components: Runtime (the shared library and the program) and Development (the rest).
#
# Windows: the folder a host's integrator needs, flat: Kestrafin.dll, kestrafin.h, Kestrafin.def
# (for any linker's import library), a note on what the DLL needs, and SHA256SUMS of the four.

if(WIN32)
  set(release_dir "${PROJECT_BINARY_DIR}/release")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in" "${release_dir}/README.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  set(release_files
    "$<TARGET_FILE:kestrafin_shared>"
    "${PROJECT_SOURCE_DIR}/include/kestrafin.h"
    "${PROJECT_SOURCE_DIR}/src/platform/windows/Kestrafin.def"
    "${release_dir}/README.txt")
  add_custom_command(OUTPUT "${release_dir}/SHA256SUMS"
    COMMAND "${CMAKE_COMMAND}" "-DFILES=${release_files}" "-DOUTPUT=${release_dir}/SHA256SUMS"
            -P "${CMAKE_CURRENT_LIST_DIR}/KestrafinSha256Sums.cmake"
    DEPENDS ${release_files} "${CMAKE_CURRENT_LIST_DIR}/KestrafinSha256Sums.cmake"
    COMMENT "SHA256SUMS of the release files"
    VERBATIM)
  add_custom_target(kestrafin_release_sums ALL DEPENDS "${release_dir}/SHA256SUMS")
  install(FILES ${release_files} "${release_dir}/SHA256SUMS" DESTINATION .)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTRAFIN_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrafin")

install(TARGETS kestrafin_shared kestrafin_stream kestrafin_batch
  EXPORT KestrafinTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/kestrafin.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
install(FILES "${PROJECT_SOURCE_DIR}/include/kestrafin/batch.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/checksum.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/lanes.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/stream.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/streams.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/sweep_stream.hpp"
              "${PROJECT_SOURCE_DIR}/include/kestrafin/warm_up.hpp"
              "${PROJECT_BINARY_DIR}/include/kestrafin/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kestrafin" COMPONENT Development)

# The CMake package. Its files find everything relative to their own folder.
install(EXPORT KestrafinTargets NAMESPACE Kestrafin::
        DESTINATION "${KESTRAFIN_PACKAGE_DIR}" COMPONENT Development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/KestrafinConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/KestrafinConfig.cmake"
  INSTALL_DESTINATION "${KESTRAFIN_PACKAGE_DIR}")
# A consumer asking for 1.x gets any 1.y >= x; a new major version may change the contract.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/KestrafinConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/KestrafinConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/KestrafinConfigVersion.cmake"
        DESTINATION "${KESTRAFIN_PACKAGE_DIR}" COMPONENT Development)

# pkg-config files name their prefix, which is known only when installing (`cmake --install
# --prefix P`, or a packager's prefix under DESTDIR): they are written then. The release archive
# makes them relative to their own folder instead (cmake/KestrafinRelocatePkgConfig.cmake).
install(CODE "
  set(KESTRAFIN_PC_TEMPLATES \"${CMAKE_CURRENT_LIST_DIR}/kestrafin.pc.in;${CMAKE_CURRENT_LIST_DIR}/kestrafin-stream.pc.in;${CMAKE_CURRENT_LIST_DIR}/kestrafin-batch.pc.in\")
  set(KESTRAFIN_PC_WORK_DIR \"${PROJECT_BINARY_DIR}/pkgconfig\")
  set(KESTRAFIN_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KESTRAFIN_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/KestrafinWritePkgConfig.cmake\")
  " COMPONENT Development)

if(TARGET kestrafin_program)
  install(TARGETS kestrafin_program RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime)

  # The program links the static stream library only, so it needs no run path.
endif()
