# Checks that every version an installed Kestrafin states is VERSION, the project version: the
# CMake package's, pkg-config's for both files, the version header's and, with PROGRAM_VERSION
# on, what `kestrafin --version` prints (a line holding the version). And that the package's
# version file accepts exactly the requests of the same major version that it satisfies.
# Run as: cmake -DPREFIX=<install> -DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=... -DVERSION=<x.y.z>
#   -DPKG_CONFIG=<pkg-config> -DPROGRAM_VERSION=<ON|OFF> -P check_versions.cmake

cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail what)
  string(APPEND failures "\n  ${what}")
endmacro()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ "${VERSION}")
set(major ${CMAKE_MATCH_1})
set(minor ${CMAKE_MATCH_2})
set(patch ${CMAKE_MATCH_3})

# The version file as find_package runs it, for a request of `requested` from a build with
# pointers of `pointer_bytes`; sets compatible, exact and unsuitable.
set(version_file "${PREFIX}/${LIBDIR}/cmake/Kestrafin/KestrafinConfigVersion.cmake")
function(ask requested pointer_bytes)
  set(PACKAGE_FIND_VERSION "${requested}")
  string(REPLACE "." ";" parts "${requested}")
  list(LENGTH parts PACKAGE_FIND_VERSION_COUNT)
  list(APPEND parts 0 0 0)
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  set(CMAKE_SIZEOF_VOID_P ${pointer_bytes})
  include("${version_file}")
  set(package_version "${PACKAGE_VERSION}" PARENT_SCOPE)
  set(compatible "${PACKAGE_VERSION_COMPATIBLE}" PARENT_SCOPE)
  set(exact "${PACKAGE_VERSION_EXACT}" PARENT_SCOPE)
  set(unsuitable "${PACKAGE_VERSION_UNSUITABLE}" PARENT_SCOPE)
endfunction()

ask("${VERSION}" 8)
if(NOT package_version STREQUAL VERSION)
  fail("the CMake package is version ${package_version}")
endif()
if(NOT compatible OR NOT exact)
  fail("the CMake package refuses a request for exactly its version")
endif()

# requested version | pointer bytes | accepted | why
math(EXPR next_major "${major} + 1")
math(EXPR next_patch "${patch} + 1")
set(requests
  "${major}.0|8|ON|what the consumers ask: any ${major}.x"
  "${major}|8|ON|the major version alone"
  "${major}.${minor}.${next_patch}|8|OFF|a newer patch than this one"
  "${next_major}.0|8|OFF|a newer major version may change the contract"
  "${major}.0|4|OFF|a 32-bit build cannot link this 64-bit library")
if(major GREATER 0)
  math(EXPR previous_major "${major} - 1")
  list(APPEND requests "${previous_major}.0|8|OFF|an older major version's contract")
endif()
foreach(request IN LISTS requests)
  string(REPLACE "|" ";" fields "${request}")
  list(GET fields 0 requested)
  list(GET fields 1 pointer_bytes)
  list(GET fields 2 accepted)
  list(GET fields 3 why)
  set(compatible OFF)
  set(unsuitable OFF)
  ask("${requested}" ${pointer_bytes})
  if(compatible AND NOT unsuitable)
    set(answer ON)
  else()
    set(answer OFF)
  endif()
  if(NOT answer STREQUAL accepted)
    fail("a request for ${requested} (${pointer_bytes}-byte pointers) is answered ${answer}: ${why}")
  endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
foreach(module IN ITEMS kestrafin kestrafin-stream kestrafin-batch)
  execute_process(COMMAND "${PKG_CONFIG}" --modversion ${module}
                  OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT pc_version STREQUAL VERSION)
    fail("pkg-config gives ${module} version '${pc_version}'")
  endif()
endforeach()

file(STRINGS "${PREFIX}/${INCLUDEDIR}/kestrafin/version.h" defines REGEX "^#define KESTRAFIN_VERSION_")
set(header "")
foreach(part IN ITEMS MAJOR MINOR PATCH STRING)
  string(REGEX MATCH "#define KESTRAFIN_VERSION_${part} \"?([0-9.]+)\"?" _ "${defines}")
  list(APPEND header "${CMAKE_MATCH_1}")
endforeach()
if(NOT header STREQUAL "${major};${minor};${patch};${VERSION}")
  fail("kestrafin/version.h gives ${header}")
endif()

if(PROGRAM_VERSION)
  execute_process(COMMAND "${PREFIX}/${BINDIR}/kestrafin" --version
                  OUTPUT_VARIABLE printed RESULT_VARIABLE status)
  string(REPLACE "." "\\." version_pattern "${VERSION}")
  if(NOT status EQUAL 0 OR NOT printed MATCHES "(^|[^0-9.])${version_pattern}([^0-9.]|$)")
    fail("kestrafin --version exits with ${status} and prints: ${printed}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "versions of ${PREFIX}:${failures}")
endif()
message(STATUS "${PREFIX}: every version is ${VERSION}")
