# Checks the unpacked Windows release at FOLDER: exactly the integrator's five files, the DLL the
# very one built (DLL), the header and the .def the project's own, and SHA256SUMS naming each of
# the other four once.
# Run as: cmake -DFOLDER=<folder> -DDLL=<built Kestrafin.dll> -DSOURCE_DIR=<source tree>
#               -P check_zip.cmake

cmake_minimum_required(VERSION 3.25)

set(failures "")
set(expected Kestrafin.dll Kestrafin.def README.txt SHA256SUMS kestrafin.h)
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  string(APPEND failures "\n  holds ${found}, not ${expected}")
endif()

foreach(pair IN ITEMS
    "Kestrafin.dll|${DLL}"
    "kestrafin.h|${SOURCE_DIR}/include/kestrafin.h"
    "Kestrafin.def|${SOURCE_DIR}/src/platform/windows/Kestrafin.def")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 original)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${FOLDER}/${name}" "${original}"
                  RESULT_VARIABLE differ)
  if(differ)
    string(APPEND failures "\n  ${name} is not ${original}")
  endif()
endforeach()

file(STRINGS "${FOLDER}/SHA256SUMS" sums)
set(summed "")
foreach(line IN LISTS sums)
  if(NOT line MATCHES "^[0-9a-f]+  (.+)$")
    string(APPEND failures "\n  SHA256SUMS: a line not in sha256sum's format: ${line}")
  endif()
  list(APPEND summed "${CMAKE_MATCH_1}")
endforeach()
set(to_sum ${expected})
list(REMOVE_ITEM to_sum SHA256SUMS)
list(SORT summed)
if(NOT summed STREQUAL to_sum)
  string(APPEND failures "\n  SHA256SUMS names ${summed}, not ${to_sum}")
endif()

if(failures)
  message(FATAL_ERROR "${FOLDER}:${failures}")
endif()
message(STATUS "${FOLDER}: the five files, the DLL as built")
