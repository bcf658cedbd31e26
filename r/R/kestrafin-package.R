#' kestrafin: one technical-analysis oscillator, bit for bit the host's
#'
#' The package runs the very code of the host's library, compiled with its floating-point rules:
#' [oscillator()] for vectors, matrices, xts and zoo series and data frames, and
#' [kestrafin_stream()] for one bar at a time. docs/r.md in the project has the details.
#'
#' @keywords internal
#' @useDynLib kestrafin, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom R6 R6Class
"_PACKAGE"

# The first bar with an output: two bars of lag and a window of 50 differences.
first_output_bar <- 51L

# The largest period and series length the routine takes: its arguments are 32-bit ints.
largest_int <- 2147483647

# A value as an error message shows it: its R text, cut short, and its class unless numeric.
described <- function(value) {
  if (is.null(value)) {
    return("NULL")
  }
  text <- paste(deparse(value, width.cutoff = 60L, control = "digits17"), collapse = " ")
  if (nchar(text) > 60L) {
    text <- paste0(substr(text, 1L, 57L), "...")
  }
  if (is.null(attributes(value))) text else
    paste0(text, " (", paste(class(value), collapse = "/"), ")")
}

# A count of bars as text, in full digits (never 2e+05).
bar_count <- function(bars) format(bars, scientific = FALSE, trim = TRUE)

checked_period <- function(period) {
  if (!is.numeric(period) || length(period) != 1L || !is.null(dim(period)) || is.na(period) ||
      period != trunc(period) || period < 1 || period > largest_int) {
    stop("period must be a whole number from 1 to 2147483647; got ", described(period),
         call. = FALSE)
  }
  as.integer(period)
}

# One period as checked_period() takes it, or several: whole numbers from 1 up, none twice.
checked_periods <- function(period) {
  if (!is.numeric(period) || length(period) < 2L || !is.null(dim(period))) {
    return(checked_period(period))
  }
  bad <- which(is.na(period) | period != trunc(period) | period < 1 | period > largest_int)
  if (length(bad)) {
    stop("period must be whole numbers from 1 to 2147483647; got ", described(period[bad[1]]),
         " (period ", bad[1], ")", call. = FALSE)
  }
  twice <- which(duplicated(period))
  if (length(twice)) {
    stop("period holds ", described(period[twice[1]]), " twice (periods ",
         match(period[twice[1]], period), " and ", twice[1], ")", call. = FALSE)
  }
  as.integer(period)
}

checked_missing <- function(missing) {
  if (!is.character(missing) || length(missing) != 1L || is.na(missing) ||
      !missing %in% c("propagate", "skip")) {
    stop("missing must be \"propagate\" or \"skip\"; got ", described(missing), call. = FALSE)
  }
  missing == "skip"
}

# NULL: 0, which the library takes as every processor the process may use; more than those
# count as all of them.
checked_threads <- function(threads) {
  if (is.null(threads)) {
    return(0L)
  }
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) ||
      threads != trunc(threads) || threads < 1 || threads > largest_int) {
    stop("threads must be NULL or a whole number from 1 up; got ", described(threads),
         call. = FALSE)
  }
  as.integer(threads)
}

# TRUE for a vector of R's numbers that the routine can take: double or integer, not a class
# such as Date or difftime that only stores numbers.
numbers <- function(x) {
  is.numeric(x) && (is.double(x) || is.integer(x))
}

kind_of <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.factor(x)) {
    return("a factor")
  }
  classes <- paste(class(x), collapse = "/")
  if (classes == typeof(x)) classes else paste0(classes, " (", typeof(x), ")")
}
