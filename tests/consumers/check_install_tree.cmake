# Checks an installed Kestrafin at ROOT, a fresh install or the unpacked release archive: exactly
# the files a user gets, the shared library under the names hosts and linkers use with its one
# export, and nothing that names the build tree, the source tree, the configured prefix or ROOT
# itself. The one exception is the prefix= line of the pkg-config files, which must be ROOT
# (PKGCONFIG_PREFIX=absolute) or relative to the file's own folder (relative).
# Run as: cmake -DROOT=<tree> -DSOURCE_DIR=... -DBINARY_DIR=... -DCONFIGURED_PREFIX=...
#   -DBINDIR=... -DLIBDIR=... -DINCLUDEDIR=... -DCONFIG=<build type, lower case> -DVERSION=...
#   -DSOVERSION=... -DPROGRAM=<ON|OFF> -DNM=... -DOBJDUMP=... -DCHECK_LIBRARY=<check_library.cmake>
#   -DPKGCONFIG_PREFIX=<absolute|relative> -P check_install_tree.cmake

cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail what)
  string(APPEND failures "\n  ${what}")
endmacro()

set(library "${LIBDIR}/libKestrafin.so")
set(expected
  "${INCLUDEDIR}/kestrafin.h"
  "${INCLUDEDIR}/kestrafin/batch.hpp"
  "${INCLUDEDIR}/kestrafin/checksum.hpp"
  "${INCLUDEDIR}/kestrafin/lanes.hpp"
  "${INCLUDEDIR}/kestrafin/stream.hpp"
  "${INCLUDEDIR}/kestrafin/streams.hpp"
  "${INCLUDEDIR}/kestrafin/sweep_stream.hpp"
  "${INCLUDEDIR}/kestrafin/warm_up.hpp"
  "${INCLUDEDIR}/kestrafin/version.h"
  "${library}"
  "${library}.${SOVERSION}"
  "${library}.${VERSION}"
  "${LIBDIR}/libKestrafinBatch.a"
  "${LIBDIR}/libKestrafinStream.a"
  "${LIBDIR}/cmake/Kestrafin/KestrafinConfig.cmake"
  "${LIBDIR}/cmake/Kestrafin/KestrafinConfigVersion.cmake"
  "${LIBDIR}/cmake/Kestrafin/KestrafinTargets.cmake"
  "${LIBDIR}/cmake/Kestrafin/KestrafinTargets-${CONFIG}.cmake"
  "${LIBDIR}/pkgconfig/kestrafin.pc"
  "${LIBDIR}/pkgconfig/kestrafin-batch.pc"
  "${LIBDIR}/pkgconfig/kestrafin-stream.pc")
if(PROGRAM)
  list(APPEND expected "${BINDIR}/kestrafin")
endif()
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  fail("files not expected: ${extra}; files missing: ${missing}")
endif()

# libKestrafin.so (what hosts open and linkers take) -> libKestrafin.so.1 (the soname) -> the file.
foreach(link IN ITEMS "${library}" "${library}.${SOVERSION}")
  if(NOT IS_SYMLINK "${ROOT}/${link}")
    fail("${link} is not a symbolic link")
  endif()
  file(REAL_PATH "${ROOT}/${link}" target)
  file(REAL_PATH "${ROOT}/${library}.${VERSION}" real)
  if(NOT target STREQUAL real)
    fail("${link} leads to ${target}, not to ${real}")
  endif()
endforeach()
execute_process(COMMAND "${OBJDUMP}" -p "${ROOT}/${library}.${VERSION}" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\n +SONAME +libKestrafin\\.so\\.${SOVERSION}\n")
  fail("the soname is not libKestrafin.so.${SOVERSION}")
endif()
if(dynamic MATCHES "\n +(RPATH|RUNPATH) ")
  fail("the shared library carries a search path")
endif()
set(LIBRARY "${ROOT}/${library}")
set(EXPORTS Kestrafin)
include("${CHECK_LIBRARY}")

# Relocatable: no installed file names a place outside itself.
set(places "${SOURCE_DIR}" "${BINARY_DIR}" "${ROOT}")
if(NOT CONFIGURED_PREFIX MATCHES "^/(usr/?)?$")
  list(APPEND places "${CONFIGURED_PREFIX}")
endif()
foreach(file IN LISTS found)
  file(STRINGS "${ROOT}/${file}" lines)
  if(file MATCHES "\\.pc$")
    set(prefix_lines ${lines})
    list(FILTER prefix_lines INCLUDE REGEX "^prefix=")
    list(FILTER lines EXCLUDE REGEX "^prefix=")
    if(PKGCONFIG_PREFIX STREQUAL "absolute")
      set(expected_prefix "prefix=${ROOT}")
    else()
      file(RELATIVE_PATH up "${ROOT}/${LIBDIR}/pkgconfig" "${ROOT}")
      string(REGEX REPLACE "/$" "" up "${up}")
      set(expected_prefix "prefix=\${pcfiledir}/${up}")
    endif()
    if(NOT prefix_lines STREQUAL expected_prefix)
      fail("${file}: ${prefix_lines}, not ${expected_prefix}")
    endif()
  endif()
  foreach(place IN LISTS places)
    foreach(line IN LISTS lines)
      string(FIND "${line}" "${place}" at)
      if(at GREATER_EQUAL 0)
        fail("${file} names ${place}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${ROOT}:${failures}")
endif()
message(STATUS "${ROOT}: the expected files, relocatable")
