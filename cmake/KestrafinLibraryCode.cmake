# Code that runs inside a host's process: it throws nothing and hosts call it from C, so there is
# no unwinding through it; only what is exported on purpose is visible; it can be linked into a
# shared library. The project's warnings apply (errors where KESTRAFIN_WERROR is on).
function(kestrafin_library_code target)
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables)
  target_link_libraries(${target} PRIVATE kestrafin_warnings)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
