# The Windows library links none of mingw's runtime: its start-up is our own, and its heap and
# maths come from the Universal C Runtime's API sets through import libraries made here from our
# own .def files.

set(KESTRAFIN_WINDOWS_DIR "${PROJECT_SOURCE_DIR}/src/platform/windows")

# An import library lib<name>.a in the build tree, made by dlltool from <name>.def. -k keeps the
# imported names undecorated (DisableThreadLibraryCalls, not DisableThreadLibraryCalls@4).
function(kestrafin_import_library target name)
  set(def "${KESTRAFIN_WINDOWS_DIR}/${name}.def")
  set(library "${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a")
  add_custom_command(OUTPUT "${library}"
    COMMAND "${CMAKE_DLLTOOL}" -m i386 -k -d "${def}" -l "${library}"
    DEPENDS "${def}"
    COMMENT "Import library for ${name}.dll"
    VERBATIM)
  add_custom_target(${target}_file DEPENDS "${library}")
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "${library}")
  add_dependencies(${target} ${target}_file)
endfunction()

kestrafin_import_library(kestrafin_ucrt_math api-ms-win-crt-math-l1-1-0)
kestrafin_import_library(kestrafin_ucrt_heap api-ms-win-crt-heap-l1-1-0)
kestrafin_import_library(kestrafin_kernel32 kernel32)

# Shapes target into Kestrafin.dll: one export at ordinal 1, our own entry, no mingw runtime.
function(kestrafin_windows_dll target)
  target_sources(${target} PRIVATE
    "${KESTRAFIN_WINDOWS_DIR}/dll_entry.cpp"
    "${KESTRAFIN_WINDOWS_DIR}/Kestrafin.def")
  kestrafin_library_code(${target})
  target_link_libraries(${target} PRIVATE
    kestrafin_ucrt_heap kestrafin_ucrt_math kestrafin_kernel32)
  target_link_options(${target} PRIVATE
    -nostdlib
    "LINKER:--entry,_DllMainCRTStartup@12"
    "LINKER:--no-insert-timestamp")
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
endfunction()
