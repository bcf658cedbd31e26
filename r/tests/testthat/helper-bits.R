# Shared by the tests: "the same value" (bits equal, any NaN matching any NaN: the contract
# leaves a NaN's payload open; NA only where NA is expected), float rounding, and the host's
# library through library_shim.cpp when scripts/check-r says where it is.

same_values <- function(actual, expected) {
  actual <- as.vector(unclass(actual))
  expected <- as.vector(unclass(expected))
  if (length(actual) != length(expected)) {
    return(FALSE)
  }
  na <- is.na(expected) & !is.nan(expected)
  nan <- is.nan(expected)
  if (!identical(is.na(actual) & !is.nan(actual), na) || !identical(is.nan(actual), nan)) {
    return(FALSE)
  }
  numbers <- !is.na(expected)
  identical(writeBin(actual[numbers], raw()), writeBin(expected[numbers], raw()))
}

# x rounded once to the nearest float, as a double.
as_float <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4,
                                n = length(x))

# The host's library, or NULL (and the tests that need it skip) outside scripts/check-r.
host <- local({
  library_path <- Sys.getenv("KESTRAFIN_SHARED_LIBRARY")
  checkout <- Sys.getenv("KESTRAFIN_CHECKOUT")
  if (!nzchar(library_path) || !nzchar(checkout)) {
    NULL
  } else {
    build <- tempfile("shim")
    dir.create(build)
    file.copy(test_path("library_shim.cpp"), build)
    source_file <- file.path(build, "library_shim.cpp")
    shared <- file.path(build, paste0("library_shim", .Platform$dynlib.ext))
    flags <- c(PKG_CPPFLAGS = paste0("-I", file.path(checkout, "tests")),
                   PKG_CXXFLAGS = "-ffp-contract=off")
    old <- Sys.getenv(names(flags), unset = NA)
    do.call(Sys.setenv, as.list(flags))
    status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", shared, source_file),
                      stdout = FALSE, stderr = FALSE)
    for (name in names(old)) {
      if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name]))
    }
    if (status != 0) stop("library_shim.cpp did not compile")
    dll <- dyn.load(shared)
    .Call(getNativeSymbolInfo("shim_load", dll), library_path)
    list(
      kestrafin = function(values, period) {
        .Call(getNativeSymbolInfo("shim_kestrafin", dll), as.double(values), as.integer(period))
      },
      scenarios = function(count, seed) {
        .Call(getNativeSymbolInfo("shim_scenarios", dll), as.integer(count), as.integer(seed))
      },
      checkout = checkout
    )
  }
})

skip_without_host <- function() {
  if (is.null(host)) skip("KESTRAFIN_SHARED_LIBRARY and KESTRAFIN_CHECKOUT are not set")
}

# A random walk in cents from 100, as closes are.
walk <- function(count, seed) {
  set.seed(seed)
  round(100 + cumsum(sample(-25:25, count, replace = TRUE)) / 100, 2)
}
