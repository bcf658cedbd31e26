# Floating point is part of the library's interface: every target of this build compiles with
# the same rules, so tests, tools and benchmarks see exactly the library's arithmetic.

foreach(flags_variable IN ITEMS CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE
                                CMAKE_CXX_FLAGS_RELWITHDEBINFO CMAKE_CXX_FLAGS_DEBUG)
  if("${${flags_variable}}" MATCHES "fast-math|Ofast|fassociative-math|freciprocal-math")
    message(FATAL_ERROR "${flags_variable} relaxes IEEE arithmetic; results would change")
  endif()
endforeach()

# No fused multiply-add: every product is rounded before it is added.
add_compile_options(-ffp-contract=off)
# exp and cos always come from the platform's maths library at run time, never folded at
# compile time by the compiler's own (differently rounded) implementation.
add_compile_options(-fno-builtin-exp -fno-builtin-cos)
# errno is never read, so sqrt compiles to the correctly rounded instruction; no value changes.
add_compile_options(-fno-math-errno)

if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  # 32-bit x86 would otherwise compute on the x87 stack with 80-bit intermediates.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
