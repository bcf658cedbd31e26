# Configures, builds and tests the consumer project SOURCE in BUILD, emptied first, with OPTIONS
# (-D settings separated by |) as its configure options, as a user's own project would be.
# Run as: cmake -DSOURCE=<folder> -DBUILD=<folder> -DGENERATOR=<name> -DMAKE_PROGRAM=<path>
#               "-DOPTIONS=<-Dname=value|...>" -P build_consumer.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" options "${OPTIONS}")
file(REMOVE_RECURSE "${BUILD}")
execute_process(
  COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test "${SOURCE}" "${BUILD}"
          --build-generator "${GENERATOR}" --build-makeprogram "${MAKE_PROGRAM}"
          --build-options ${options}
          --test-command "${CMAKE_CTEST_COMMAND}" --output-on-failure
  COMMAND_ERROR_IS_FATAL ANY)
