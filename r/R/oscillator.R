#' The Kestrafin oscillator of one series or many
#'
#' Runs the host's routine over each series of `x`: a numeric vector, a matrix (each column a
#' series), an xts or zoo series of one or several columns, or a data frame of numeric columns
#' (a data.table too). Each value becomes a 32-bit float, rounded once to nearest, as the host's
#' values are; each output is the float the routine writes, held exactly as a double.
#'
#' @param x The series: a numeric (double or integer) vector, matrix, xts or zoo object, or a
#'   data frame whose columns are all numeric (a matrix column, as `aggregate(cbind(a, b) ~ g)`
#'   gives, is a series a column of it).
#' @param period The smoothing filter's length in bars: a whole number from 1 to 2147483647, or
#'   several (none twice), each series then computed for every period in one pass: a vector (or
#'   a panel) gives a matrix of a column a period, named by the periods (in data.table's `j`, a
#'   list of those columns, for `:=`); a matrix, xts, zoo or data frame of m columns the same
#'   class with m x K columns named `<column>.<period>`, period by period.
#' @param missing What a missing value (`NA` or `NaN`) is: `"propagate"`, the host's rule (it
#'   is a bar, and every output that depends on it is `NaN`), or `"skip"` (it is no bar: its
#'   output is `NA` and the series goes on from the last valid bar).
#' @param threads How many threads compute the columns: `NULL` for every processor this process
#'   may use. The results do not depend on it.
#' @param by A long panel's key a row of `x` (a numeric vector): a factor, character or integer
#'   vector (or bit64's integer64). The rows of each key form one series; the result is aligned
#'   to the rows.
#' @param order With `by` (or alone, for one series), a value a row to take each key's rows in
#'   ascending order of: numbers, dates, times, text or an ordered factor. Two rows of one key
#'   with the same value are an error.
#' @return The outputs in the shape of `x`: the same class, attributes, dimensions, names and
#'   index. `NA` for the first 51 bars of each series (the warm-up), then exactly the bits the
#'   host's `Kestrafin` writes. The project's docs/missing-values.md states what each missing
#'   value gives.
#' @examples
#' closes <- 100 + cumsum(sin(seq_len(300) / 7))
#' tail(oscillator(closes, 20))
#'
#' # Each column of a matrix is a series of its own.
#' m <- cbind(a = closes, b = rev(closes))
#' tail(oscillator(m, 20), 3)
#'
#' # A long panel, a key a row, each key's rows in order of their dates.
#' panel <- data.frame(symbol = rep(c("A", "B"), each = 150), day = c(150:1, 1:150),
#'                     close = closes)
#' panel$osc <- oscillator(panel$close, 20, by = panel$symbol, order = panel$day)
#'
#' # A missing day costs nothing under "skip".
#' gappy <- replace(closes, 200, NA)
#' oscillator(gappy, 20, missing = "skip")[198:202]
#'
#' if (requireNamespace("xts", quietly = TRUE)) {
#'   days <- as.Date("2024-01-01") + seq_along(closes) - 1
#'   series <- xts::xts(closes, order.by = days)
#'   osc <- oscillator(series, 20)
#'   plot(merge(series, osc), multi.panel = TRUE, main = "closes and their oscillator")
#' }
#' @export
oscillator <- function(x, period, missing = "propagate", threads = NULL, by = NULL,
                       order = NULL) {
  period <- checked_periods(period)
  skip <- checked_missing(missing)
  threads <- checked_threads(threads)
  if (length(period) > 1L) {
    return(swept(x, period, skip, threads, by, order, in_data_table(parent.frame())))
  }
  if (!is.null(by) || !is.null(order)) {
    return(run_long_panel(x, by, order, period, skip, threads))
  }
  if (is.data.frame(x)) {
    refused <- !vapply(x, numbers, logical(1))
    if (any(refused)) {
      named <- vapply(which(refused), function(at)
        paste0("column '", names(x)[at], "' is ", kind_of(x[[at]])), character(1))
      stop("x must hold numeric columns only; ", paste(named, collapse = ", "), call. = FALSE)
    }
    deep <- vapply(x, function(column) length(dim(column)) > 2L, logical(1))
    if (any(deep)) {
      stop("x must hold vectors or matrices as columns; column '", names(x)[which(deep)[1]],
           "' is an array of ", length(dim(x[[which(deep)[1]]])), " dimensions", call. = FALSE)
    }
    results <- run_list(unclass(x), period, skip, threads)
    out <- x
    out[] <- results
    if (inherits(out, "data.table")) {
      # The outputs are not sorted by x's key, nor indexed as x is: a key or an index kept would
      # make later joins and subsets find the wrong rows.
      data.table::setattr(out, "sorted", NULL)
      data.table::setattr(out, "index", NULL)
    }
    return(out)
  }
  check_series(x)
  run_series(x, period, skip, threads)
}

# x, which is not a data frame, as the library takes it: numbers, a vector or a matrix.
check_series <- function(x) {
  if (!numbers(x)) {
    stop("x must be a numeric vector, matrix, xts or zoo series, or a data frame of numeric ",
         "columns; got ", kind_of(x), call. = FALSE)
  }
  if (length(dim(x)) > 2L) {
    stop("x must be a vector or a matrix; got an array of ", length(dim(x)), " dimensions",
         call. = FALSE)
  }
}

# Whether a call's frame is data.table's j, whose := of several columns and whose result take a
# list of columns, not a matrix: there .SD is a data.table.
in_data_table <- function(frame) {
  inherits(get0(".SD", envir = frame, inherits = FALSE), "data.table")
}

# Several periods: every series of x for each, in one pass of the library's sweep (a panel's of
# its panel sweep). A vector's (or a panel's) come back a column a period: a matrix, or a list of
# columns in data.table's j.
swept <- function(x, period, skip, threads, by, order, as_list) {
  by_period <- function(outputs) {
    if (as_list) stats::setNames(lapply(seq_along(period), function(at) outputs[, at]), period)
    else outputs
  }
  if (!is.null(by) || !is.null(order)) {
    outputs <- run_long_panel(x, by, order, period, skip, threads)
    return(by_period(matrix(outputs, ncol = length(period),
                            dimnames = list(names(x), period))))
  }
  if (is.data.frame(x)) {
    one <- oscillator(x[0L, , drop = FALSE], period[1], threads = 1L)  # x's checks
    columns <- lapply(unclass(x), function(column) {
      outputs <- run_sweep(column, period, skip, threads)
      lapply(seq_along(period), function(at) outputs[, at])
    })
    out <- unlist(lapply(seq_along(period), function(at) lapply(columns, `[[`, at)),
                  recursive = FALSE)
    names(out) <- paste0(rep(names(x), length(period)), ".", rep(period, each = ncol(x)))
    result <- as.data.frame(out, optional = TRUE)
    attr(result, "row.names") <- attr(x, "row.names")
    class(result) <- class(x)
    if (inherits(x, "data.table")) result <- data.table::setalloccol(result)
    return(result)
  }
  check_series(x)
  outputs <- run_sweep(x, period, skip, threads)
  if (is.null(dim(x))) {
    dimnames(outputs) <- list(names(x), period)
    return(by_period(outputs))
  }
  columns <- colnames(x)
  if (is.null(columns)) columns <- if (ncol(x) == 1L) NULL else seq_len(ncol(x))
  names <- if (is.null(columns)) as.character(period) else
    paste0(rep(columns, length(period)), ".", rep(period, each = ncol(x)))
  attributes(outputs) <- c(attributes(x)[setdiff(names(attributes(x)), c("dim", "dimnames"))],
                           list(dim = dim(outputs), dimnames = list(rownames(x), names)))
  outputs
}
