# Installs the build BUILD into PREFIX, emptied first, as `cmake --install` does for a user.
# Run as: cmake -DBUILD=<build folder> -DPREFIX=<prefix> -P install_fresh.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                COMMAND_ERROR_IS_FATAL ANY)
