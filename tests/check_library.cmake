# Checks a shipped library's symbols: none may come from the tests' support code (the traced
# walks, anything in kestrafin::test), and with EXPORTS given, its defined dynamic symbols must
# be exactly that list.
# Run as: cmake -DNM=<nm> -DLIBRARY=<path> [-DEXPORTS=<name;...>] -P check_library.cmake

execute_process(COMMAND "${NM}" -C "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read the symbols of ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*(TracedOutput|kestrafin::test)[^\n]*" test_symbols "${symbols}")
if(test_symbols)
  list(JOIN test_symbols "\n  " listed)
  message(FATAL_ERROR "${LIBRARY} holds code of the tests:\n  ${listed}")
endif()

if(DEFINED EXPORTS)
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read the dynamic symbols of ${LIBRARY}")
  endif()
  string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] " "" names "${dynamic}")
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
  list(SORT names)
  set(expected ${EXPORTS})
  list(SORT expected)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "expected the exports ${expected}, the library exports:\n${dynamic}")
  endif()
  message(STATUS "exports: ${names}")
endif()
message(STATUS "${LIBRARY}: nothing of the tests")
