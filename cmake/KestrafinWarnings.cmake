# Warnings as errors on the project's own targets only.
add_library(kestrafin_warnings INTERFACE)
target_compile_options(kestrafin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wdouble-promotion -Wfloat-conversion -Werror)
