# A Windows integrator's link-time use of the release: an import library made from the unpacked
# Kestrafin.def (with mingw-w64's dlltool here, as Microsoft's lib /def makes one), the C consumer
# compiled against the unpacked kestrafin.h and linked with it, then run with the unpacked folder
# as its working directory, from where the loader takes Kestrafin.dll (the program's own folder
# has none).
# Run as: cmake -DFOLDER=<unpacked folder> -DWORK=<folder, emptied> -DCONSUMERS=<this folder>
#   -DDLLTOOL=... -DCC=<mingw-w64 C compiler> "-DEMULATOR=<runs a Windows program>"
#   -P windows_import_library.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${DLLTOOL}" -m i386 -d "${FOLDER}/Kestrafin.def" -l "${WORK}/libKestrafin.a"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${CC}" -std=c99 -Wall -Wextra -Werror -pedantic -I "${FOLDER}" -I "${CONSUMERS}"
          "${CONSUMERS}/consumer.c" -L "${WORK}" -lKestrafin -o "${WORK}/consumer.exe"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${EMULATOR} "${WORK}/consumer.exe" WORKING_DIRECTORY "${FOLDER}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the C consumer linked through Kestrafin.def failed: ${status}")
endif()
