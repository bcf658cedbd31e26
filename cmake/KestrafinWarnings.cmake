# The project's warnings on its own targets only; as errors where Kestrafin is the top-level
# project, so that a parent's newer compiler does not turn a new warning into a failed build.
option(KESTRAFIN_WERROR "Treat warnings on Kestrafin's own targets as errors" ${PROJECT_IS_TOP_LEVEL})
add_library(kestrafin_warnings INTERFACE)
target_compile_options(kestrafin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wdouble-promotion -Wfloat-conversion
  $<$<BOOL:${KESTRAFIN_WERROR}>:-Werror>)
