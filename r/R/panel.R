# oscillator(x, by = , order = ): a long panel, one value a row, through the library's panel
# call. Checked here: the lengths, no missing key or order, the kinds of keys and orders.

# The kind of keys by holds, as src/panel_calls.cpp takes them, and what it passes.
panel_keys <- function(by, rows, threads) {
  if (length(by) != rows || !is.null(dim(by)) || is.list(by)) {
    stop("by must be a vector of one key a row of x (", rows, " rows); got ",
         if (is.data.frame(by)) "a data frame" else if (!is.null(dim(by)))
           paste("an array of", length(dim(by)), "dimensions") else
           paste(kind_of(by), "of length", length(by)),
         call. = FALSE)
  }
  # A missing factor code is found by the library, a missing string as the strings are read and
  # a missing integer on threads: each names its row (anyNA() would take as long as the whole
  # call).
  if (is.factor(by)) {
    return(list(kind = "factor", keys = by, levels = nlevels(by)))
  }
  if (is.character(by) && !is.object(by)) {
    return(list(kind = "strings", keys = by, levels = 0L))
  }
  if (is.integer(by) && !is.object(by)) {
    missing <- first_missing(by, threads)
    if (missing > 0) stop(sprintf("by is missing (NA) at row %.0f", missing), call. = FALSE)
    return(list(kind = "integer", keys = by, levels = 0L))
  }
  if (anyNA(by)) {
    stop("by is missing (NA) at row ", which(is.na(by))[1], call. = FALSE)
  }
  if (inherits(by, "integer64")) {
    return(list(kind = "integer64", keys = by, levels = 0L))
  }
  stop("by must be a factor, a character vector or an integer vector (or bit64's integer64); ",
       "got ", kind_of(by), call. = FALSE)
}

# order as the numbers the library sorts by: numbers, dates (Date), times (POSIXct) and
# durations (difftime) as they are stored, without a copy; any other sortable class (text, an
# ordered factor) by its rank, xtfrm().
panel_order <- function(order, rows, threads) {
  if (length(order) != rows || !is.null(dim(order)) || is.list(order)) {
    stop("order must be a vector of one value a row of x (", rows, " rows); got ",
         paste(kind_of(order), "of length", length(order)), call. = FALSE)
  }
  if (is.numeric(order) && !is.object(order) ||
      typeof(order) %in% c("double", "integer") &&
        class(order)[1] %in% c("Date", "POSIXct", "difftime")) {
    missing <- first_missing(order, threads)
    if (missing > 0) stop(sprintf("order is missing (NA) at row %.0f", missing), call. = FALSE)
    return(order)
  }
  if (anyNA(order)) {
    stop("order is missing (NA) at row ", which(is.na(order))[1], call. = FALSE)
  }
  if (is.complex(order) || is.logical(order)) {
    stop("order must be numbers, dates, times or text; got ", kind_of(order), call. = FALSE)
  }
  sorted <- xtfrm(order)
  if (!is.numeric(sorted) || length(sorted) != rows) {
    stop("order must be numbers, dates, times or text; got ", kind_of(order), call. = FALSE)
  }
  if (is.integer(sorted)) sorted else as.double(sorted)
}

run_long_panel <- function(x, by, order, period, skip, threads) {
  if (!numbers(x) || !is.null(dim(x))) {
    stop("with by or order, x must be a numeric vector, one value a row; got ",
         if (!is.null(dim(x))) paste("an array of", paste(dim(x), collapse = " x ")) else
           kind_of(x), call. = FALSE)
  }
  keys <- if (is.null(by)) list(kind = "one", keys = NULL, levels = 0L) else
    panel_keys(by, length(x), threads)
  if (!is.null(order)) order <- panel_order(order, length(x), threads)
  run_panel(x, keys$keys, keys$kind, as.integer(keys$levels), by, order, period, skip, threads)
}
