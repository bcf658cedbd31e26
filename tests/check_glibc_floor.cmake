# Checks the oldest glibc a shipped library loads on: every glibc symbol version it binds must be
# at most NEWEST (as 2.29). Prints the newest found.
# Run as: cmake -DOBJDUMP=<objdump> -DLIBRARY=<path> -DNEWEST=<x.y> -P check_glibc_floor.cmake

execute_process(COMMAND "${OBJDUMP}" -T "${LIBRARY}"
                OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read the dynamic symbols of ${LIBRARY}")
endif()

set(failures "")
set(newest "")
# Undefined symbols bound at a version: "*UND*  <size>  (GLIBC_2.29) exp" or without brackets.
string(REGEX MATCHALL "\\*UND\\*[^\n]*GLIBC_[0-9.]+\\)? [^\n]+" bound "${table}")
foreach(row IN LISTS bound)
  string(REGEX MATCH "GLIBC_([0-9.]+)\\)? +([^ ]+)$" _ "${row}")
  set(version "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(version VERSION_GREATER NEWEST)
    string(APPEND failures "\n  ${name} at GLIBC_${version}")
  endif()
  if(newest STREQUAL "" OR version VERSION_GREATER newest)
    set(newest "${version}")
  endif()
endforeach()
if(newest STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} binds no glibc symbol version: not read as expected")
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY} would not load on glibc ${NEWEST}:${failures}")
endif()
message(STATUS "${LIBRARY} needs glibc ${newest} (at most ${NEWEST})")
