# Fails unless the shared library's defined dynamic symbols are exactly "Kestrafin".
# Run as: cmake -DNM=<nm> -DLIBRARY=<path> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] " "" names "${symbols}")
string(STRIP "${names}" names)
if(NOT names STREQUAL "Kestrafin")
  message(FATAL_ERROR "expected only Kestrafin, the library exports:\n${symbols}")
endif()
message(STATUS "exports: ${names}")
