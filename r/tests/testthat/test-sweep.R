# Several periods at once: each period's outputs the bits of its own call, through every door.

closes <- replace(walk(400, 50), c(90, 200:203), NA)
other <- walk(400, 51)

# Unsorted; 1, 2 and 3, where the filter's coefficients change sign and gain; a period so long
# that its gain is 0.
period_lists <- list(two = c(20, 5), unsorted = c(30, 1, 2, 3, 14), long = c(5, 2147483647),
                     many = 5:100)

test_that("each period of a sweep gives its own call's bits, through every door", {
  skip_if_not_installed("xts")
  days <- as.Date("2024-01-02") + seq_along(closes) - 1
  for (list_name in names(period_lists)) for (missing in c("propagate", "skip")) {
    periods <- period_lists[[list_name]]
    label <- paste(list_name, missing)
    one <- function(x, period) oscillator(x, period, missing = missing)
    vector <- oscillator(closes, periods, missing = missing)
    expect_identical(colnames(vector), as.character(periods))
    matrix_of <- oscillator(cbind(a = closes, b = other), periods, missing = missing)
    wide <- xts::xts(cbind(a = closes, b = other), order.by = days)
    series <- oscillator(wide, periods, missing = missing)
    frame <- oscillator(data.frame(a = closes, b = other), periods, missing = missing)
    expect_identical(names(frame), paste0(c("a", "b"), ".", rep(periods, each = 2)))
    expect_s3_class(series, "xts")
    expect_identical(attr(series, "index"), attr(wide, "index"))
    for (at in seq_along(periods)) {
      period <- periods[at]
      column <- paste0(c("a", "b"), ".", period)
      expect(same_values(vector[, at], one(closes, period)), paste(label, period, "vector"))
      expect(same_values(matrix_of[, column[2]], one(other, period)), paste(label, period, "matrix"))
      expect(same_values(series[, column[1]], one(closes, period)), paste(label, period, "xts"))
      expect(same_values(frame[[column[1]]], one(closes, period)), paste(label, period, "frame"))
    }
  }
})

test_that("a panel and data.table's := take several periods", {
  skip_if_not_installed("data.table")
  symbols <- rep(c("B", "A"), c(250, 150))
  periods <- c(5, 20, 2)
  swept <- oscillator(closes, periods, by = symbols, missing = "skip")
  user <- new.env(parent = globalenv())
  user$panel <- data.table::data.table(symbol = symbols, close = closes)
  user$periods <- periods
  evalq(panel[, paste0("osc", periods) := kestrafin::oscillator(close, periods), by = symbol],
        user)
  for (at in seq_along(periods)) {
    expect_identical(swept[, at], oscillator(closes, periods[at], by = symbols, missing = "skip"))
    expect_identical(user$panel[[paste0("osc", periods[at])]],
                     oscillator(closes, periods[at], by = symbols))
  }
  # Rows in reverse time order, put in order by order, under either rule.
  days <- rev(seq_along(closes))
  for (missing in c("propagate", "skip")) {
    ordered <- oscillator(closes, periods, by = symbols, order = days, missing = missing)
    expect_identical(dim(ordered), c(length(closes), length(periods)))
    for (at in seq_along(periods)) {
      expect_identical(ordered[, at], oscillator(closes, periods[at], by = symbols, order = days,
                                                 missing = missing))
    }
  }
})

test_that("a wrong list of periods is an error naming the fault", {
  refused <- list(
    list(quote(oscillator(closes, numeric(0))), "period must be a whole number .*; got numeric\\(0\\)"),
    list(quote(oscillator(closes, c(5, 20, 5))), "period holds 5 twice \\(periods 1 and 3\\)"),
    list(quote(oscillator(closes, c(5, 20.5))), "period must be whole numbers .*; got 20.5 \\(period 2\\)"),
    list(quote(oscillator(closes, c(0, 20))), "; got 0 \\(period 1\\)"),
    list(quote(oscillator(closes, c(5, 2^31))), "; got 2147483648 \\(period 2\\)"),
    list(quote(oscillator(closes, c(5, NA))), "; got NA \\(period 2\\)")
  )
  for (case in refused) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})
