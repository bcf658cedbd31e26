# Installs the build BUILD into PREFIX and fails if anything was installed.
# Run as: cmake -DBUILD=<build folder> -DPREFIX=<empty place> -P installs_nothing.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES true "${PREFIX}/*")
if(installed OR EXISTS "${PREFIX}")
  message(FATAL_ERROR "installing a project that uses Kestrafin as a subproject installed:\n${output}")
endif()
message(STATUS "nothing installed")
