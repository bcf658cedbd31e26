# What gets built. As a subproject only the libraries are. At the top level the program is, and
# the tests and benchmarks when their framework is found, so that a configure with nothing but
# a compiler and CMake builds the library and the program. The presets turn tests and
# benchmarks on outright, so that a missing framework fails there rather than passing unseen.

if(PROJECT_IS_TOP_LEVEL)
  if(CMAKE_CROSSCOMPILING)
    # Cross builds compile GoogleTest from Debian's sources with their own toolchain.
    set(KESTRAFIN_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    if(EXISTS "${KESTRAFIN_GTEST_SOURCE_DIR}/CMakeLists.txt")
      set(kestrafin_tests_default ON)
    else()
      set(kestrafin_tests_default OFF)
    endif()
    set(kestrafin_benchmarks_default OFF)
  else()
    # Looked for only when the choice is left open, so that a configure that makes it (the
    # program preset) never searches for either framework.
    if(NOT DEFINED KESTRAFIN_BUILD_TESTS)
      find_package(GTest QUIET)
    endif()
    if(NOT DEFINED KESTRAFIN_BUILD_BENCHMARKS)
      find_package(benchmark QUIET)
    endif()
    set(kestrafin_tests_default ${GTest_FOUND})
    set(kestrafin_benchmarks_default ${benchmark_FOUND})
  endif()
else()
  set(kestrafin_tests_default OFF)
  set(kestrafin_benchmarks_default OFF)
endif()

option(KESTRAFIN_BUILD_TESTS "Build the test suite (needs GoogleTest)" ${kestrafin_tests_default})
option(KESTRAFIN_BUILD_TOOLS "Build the kestrafin command-line program" ${PROJECT_IS_TOP_LEVEL})
option(KESTRAFIN_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)"
       ${kestrafin_benchmarks_default})
option(KESTRAFIN_BUILD_FUZZER "Build the kestrafin-fuzz libFuzzer programs (clang)" OFF)

# Install rules and the release archive (cmake --install, the package target): the CMake package,
# the pkg-config files and the program on Linux, the integrator's folder on Windows. Off as a
# subproject, whose parent installs what it chooses.
option(KESTRAFIN_INSTALL "Install rules, the CMake package and the release archive"
       ${PROJECT_IS_TOP_LEVEL})
# Tests of what is shipped, as its users take it: a fresh install and the release archive, each
# used by consumers built outside this build. The linux and windows-x86 presets turn them on.
option(KESTRAFIN_TEST_INSTALL "Test the install, the release archive and their consumers" OFF)
option(KESTRAFIN_BUILD_PYTHON "Build the Python module kestrafin (needs pybind11 and Python's headers)"
       OFF)
set(KESTRAFIN_PYTHON_MODULE_DIR "" CACHE PATH
    "Where the Python module is written (setup.py sets it); the build tree's python/ if empty")
option(KESTRAFIN_BUILD_DLL_BENCHMARK
       "Build the 32-bit DLL's benchmark against a straightforward DLL (Windows only)" OFF)
