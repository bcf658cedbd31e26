#' The oscillator one bar at a time
#'
#' `kestrafin_stream()` makes a stream (the C++ `kestrafin::Stream`): at every bar it gives
#' exactly the bits that [oscillator()] gives for the whole series, at a constant cost a bar.
#' A stream is an R6 object with reference semantics: `update()` changes it in place.
#'
#' @section Methods and fields:
#' \describe{
#'   \item{`$update(value)`}{Commits one closed bar, or each value of a vector in turn, and
#'     returns its outputs (`NA` for the warm-up bars 0 to 50). A bare `NA` is a missing
#'     value, as `NA_real_` is.}
#'   \item{`$peek(value)`}{What `$update(value)` would return for each value alone; changes
#'     nothing.}
#'   \item{`$bars`, `$period`, `$missing`}{The bars committed so far (under `"skip"`, the valid
#'     ones), the period, the missing-value rule.}
#'   \item{`$copy()`}{An independent fork at the same bar.}
#'   \item{`$save()`}{The whole state as a raw vector of 460 bytes, with a tag, a version and
#'     a CRC-32.}
#'   \item{`$restore(state)`}{Replaces this stream by the one saved in `state` (its period
#'     and missing-value rule too); an error saying what is wrong for bytes that are not a
#'     saved state.}
#' }
#' A stream goes through [saveRDS()], [serialize()] and the like, and goes on bit for bit where
#' it stopped.
#'
#' @param period The smoothing filter's length: a whole number from 1 to 2147483647.
#' @param missing `"propagate"` (a missing value is the host's `NaN`) or `"skip"` (a missing
#'   value is no bar: its output is `NA` and nothing is committed); see [oscillator()].
#' @param history Optional numeric vector of bars to warm the stream with, oldest first, at the
#'   speed of a whole call.
#' @return A `kestrafin_stream` object.
#' @examples
#' closes <- 100 + cumsum(sin(seq_len(120) / 7))
#' s <- kestrafin_stream(20, history = closes[1:100])
#' s$peek(closes[101])
#' s$update(closes[101:120])
#' s$bars
#' identical(s$update(99), tail(oscillator(c(closes, 99), 20), 1))
#'
#' state <- s$save()
#' resumed <- kestrafin_stream(1)$restore(state)
#' resumed$period
#'
#' file <- tempfile(fileext = ".rds")
#' saveRDS(s, file)
#' identical(readRDS(file)$update(101), s$update(101))
#' @export
kestrafin_stream <- function(period, missing = "propagate", history = NULL) {
  period <- checked_period(period)
  skip <- checked_missing(missing)
  if (!is.null(history)) {
    if (is.logical(history) && all(is.na(history))) history <- checked_values(history)
    if (!numbers(history)) {
      stop("history must be NULL or a numeric vector; got ", kind_of(history), call. = FALSE)
    }
  }
  stream_class$new(stream_new(period, history, skip))
}

# R's bare NA is logical: a logical of NA alone is missing values (bars under "propagate", none
# under "skip"), as NA_real_ would be.
checked_values <- function(value) {
  if (is.logical(value) && is.null(attributes(value)) && all(is.na(value))) {
    return(rep(NA_real_, length(value)))
  }
  if (!numbers(value)) {
    stop("value must be numeric; got ", kind_of(value), call. = FALSE)
  }
  value
}

stream_class <- R6::R6Class("kestrafin_stream",
  cloneable = FALSE,
  public = list(
    initialize = function(pointer) {
      private$pointer <- pointer
      private$record <- stream_record(pointer)
    },
    update = function(value) {
      stream_update(private$pointer, private$record, checked_values(value))
    },
    peek = function(value) {
      stream_peek(private$pointer, private$record, checked_values(value))
    },
    copy = function() {
      stream_class$new(stream_copy(private$pointer, private$record))
    },
    save = function() {
      stream_save(private$pointer, private$record)
    },
    restore = function(state) {
      pointer <- stream_restore(state)
      private$pointer <- pointer
      private$record <- stream_record(pointer)
      invisible(self)
    },
    print = function(...) {
      cat("<kestrafin_stream> period ", self$period, ", ", bar_count(self$bars),
          " bars, missing = \"",
          self$missing, "\"\n", sep = "")
      invisible(self)
    }
  ),
  active = list(
    bars = function() stream_bars(private$pointer, private$record),
    period = function() stream_period(private$pointer, private$record),
    missing = function() {
      if (stream_skips(private$pointer, private$record)) "skip" else "propagate"
    }
  ),
  private = list(
    # The stream itself, behind an external pointer, which serialize() writes as a null one.
    pointer = NULL,
    # Its record (src/stream_calls.cpp): a saved state and the bars committed since, from which
    # the stream is restored when the pointer is found null.
    record = NULL
  )
)
