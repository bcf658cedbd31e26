# Checks Kestrafin.dll as the loader and a host see it: a 32-bit x86 image with exactly one
# export, Kestrafin at ordinal 1; exactly the imports below; no resources; a routine that leaves
# its arguments for the caller to remove; and no x87 arithmetic.
# Run as: cmake -DOBJDUMP=<mingw objdump> -DDLL=<path> -P check_image.cmake

set(failures "")
macro(fail what)
  string(APPEND failures "\n  ${what}")
endmacro()

execute_process(COMMAND "${OBJDUMP}" -f -h -p "${DLL}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
execute_process(COMMAND "${OBJDUMP}" -d "${DLL}" OUTPUT_VARIABLE code)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()

if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "architecture: i386,")
  fail("not a PE32 image for i386")
endif()
if(NOT headers MATCHES "Entry 2 00000000 00000000 Resource Directory")
  fail("carries a resource section")
endif()

# Exports: one name, one address, ordinal base 1.
if(NOT headers MATCHES "Ordinal Base[ \t]+1\n")
  fail("ordinal base is not 1")
endif()
if(NOT headers MATCHES "Export Address Table[ \t]+00000001\n"
   OR NOT headers MATCHES "\\[Name Pointer/Ordinal\\] Table[ \t]+00000001\n")
  fail("does not export exactly one routine")
endif()
if(NOT headers MATCHES "\\[Ordinal/Name Pointer\\] Table\n\t\\[   0\\] Kestrafin\n")
  fail("the export is not named Kestrafin")
endif()

# Imports: each DLL with exactly its functions, and no other DLL.
set(expected_imports
  "api-ms-win-crt-heap-l1-1-0.dll:free,malloc"
  "api-ms-win-crt-math-l1-1-0.dll:_libm_sse2_cos_precise,_libm_sse2_exp_precise,_libm_sse2_sqrt_precise"
  "KERNEL32.dll:DisableThreadLibraryCalls,GetEnvironmentVariableA,GetStdHandle,WriteFile")
string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*" blocks "${headers}")
set(found_imports "")
foreach(block IN LISTS blocks)
  string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
  set(dll "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" rows "${block}")
  set(functions "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" name "${row}")
    list(APPEND functions "${name}")
  endforeach()
  list(SORT functions)
  list(JOIN functions "," functions)
  list(APPEND found_imports "${dll}:${functions}")
endforeach()
list(SORT found_imports)
list(SORT expected_imports)
if(NOT found_imports STREQUAL expected_imports)
  fail("imports ${found_imports}\n    expected ${expected_imports}")
endif()

# Caller-cleans: no return in the routine removes arguments (a "ret $n").
string(REGEX MATCH "<_Kestrafin>:\n([^<]*)" _ "${code}")
set(routine "${CMAKE_MATCH_1}")
if(routine STREQUAL "")
  fail("no code found for Kestrafin")
elseif(routine MATCHES "\tret +\\$")
  fail("Kestrafin removes its own arguments")
endif()

# x87: a double returned from a 32-bit Windows function travels on the x87 stack, so exact
# loads and stores of doubles (fldl, fstpl) may appear; no x87 arithmetic, compare, constant
# or control instruction may.
string(REGEX MATCHALL "\n +[0-9a-f]+:\t[0-9a-f ]+\tf[a-z0-9]*" x87 "${code}")
foreach(instruction IN LISTS x87)
  string(REGEX REPLACE ".*\t" "" mnemonic "${instruction}")
  if(NOT mnemonic MATCHES "^(fldl|fstpl)$")
    fail("x87 instruction ${mnemonic}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${DLL}:${failures}")
endif()
message(STATUS "${DLL}: one export at ordinal 1, the expected imports, caller-cleans, SSE2 only")
