# Builds the release archive with its one command and unpacks it into DESTINATION, emptied first,
# with the unpacker a user has (UNPACK: tar or unzip). The archive must be ARCHIVE, holding one
# top folder named after it.
# Run as: cmake -DBUILD=<build folder> -DARCHIVE=<path> -DUNPACK=<tar|unzip>
#               -DDESTINATION=<folder> -P release_archive.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE "${ARCHIVE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target package
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${ARCHIVE}")
  message(FATAL_ERROR "the package target wrote no ${ARCHIVE}")
endif()

file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
if(UNPACK STREQUAL "tar")
  execute_process(COMMAND tar -xzf "${ARCHIVE}" -C "${DESTINATION}" COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND unzip -q "${ARCHIVE}" -d "${DESTINATION}" COMMAND_ERROR_IS_FATAL ANY)
endif()

get_filename_component(archive_name "${ARCHIVE}" NAME)
string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${archive_name}")
file(GLOB entries RELATIVE "${DESTINATION}" "${DESTINATION}/*" "${DESTINATION}/.*")
if(NOT entries STREQUAL top OR NOT IS_DIRECTORY "${DESTINATION}/${top}")
  message(FATAL_ERROR "${archive_name} holds ${entries}, not the one folder ${top}")
endif()
message(STATUS "${archive_name} unpacked into ${DESTINATION}/${top}")
