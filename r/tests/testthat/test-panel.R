# A long panel, oscillator(x, by = , order = ): each key's rows, in order, give the bits of that
# key's series alone, whatever kind of keys and orders hold them.

closes <- walk(600, 40)
symbols <- rep(c("BBB", "AAA", "CCC"), c(250, 200, 150))

# Each key's rows taken in order alone; the outputs back to their rows.
one_by_one <- function(x, by, order = seq_along(x), missing = "propagate") {
  expected <- rep(NA_real_, length(x))
  for (key in unique(as.character(by))) {
    rows <- which(as.character(by) == key)
    rows <- rows[base::order(order[rows])]
    expected[rows] <- oscillator(x[rows], 20, missing = missing)
  }
  expected
}

test_that("each kind of keys gives every key its own series' bits", {
  latin1 <- iconv(c("caf\u00e9", "b\u00e4r"), "UTF-8", "latin1")
  keys <- list(
    character = symbols,
    factor = factor(symbols, levels = c("CCC", "BBB", "AAA", "unused")),
    integer = match(symbols, c("AAA", "BBB", "CCC")) * 1000003L,
    # Integers at both ends of R's range, and zero.
    extreme_integers = c(-.Machine$integer.max, 0L, .Machine$integer.max)[match(symbols, c("AAA", "BBB", "CCC"))],
    # The same text in two encodings is one key.
    encodings = ifelse(seq_along(symbols) %% 2 == 0, rep(latin1, 300),
                       rep(c("caf\u00e9", "b\u00e4r"), 300)),
    # Interleaved: every row's neighbours of another key.
    interleaved = rep(c("X", "Y", "Z"), 200)
  )
  for (kind in names(keys)) {
    by <- keys[[kind]]
    expect(same_values(oscillator(closes, 20, by = by), one_by_one(closes, enc2utf8(as.character(by)))),
           kind)
  }
})

test_that("order takes each key's rows in its order, for each kind of order", {
  set.seed(41)
  shuffled <- sample(600)
  x <- closes[shuffled]
  by <- symbols[shuffled]
  days <- (as.Date("2024-01-01") + seq_along(closes))[shuffled]
  orders <- list(
    numbers = as.double(seq_along(closes))[shuffled],
    integers = seq_along(closes)[shuffled],
    dates = days,
    times = as.POSIXct(days, tz = "UTC") + 3600,
    durations = as.difftime(seq_along(closes)[shuffled], units = "mins"),
    text = format(days, "%Y%m%d"),
    # Ranked by its levels' order, not their text.
    ordered_factor = factor(format(days), levels = rev(sort(format(days))), ordered = TRUE)
  )
  for (kind in names(orders)) {
    order <- orders[[kind]]
    expect(same_values(oscillator(x, 20, by = by, order = order),
                       one_by_one(x, by, xtfrm(order))), kind)
  }
  # Without by, one series in its order.
  expect(same_values(oscillator(x, 20, order = shuffled),
                     oscillator(closes, 20)[shuffled]), "one series")
})

test_that("skip runs each key on its own valid values", {
  gappy <- replace(closes, c(3, 260:270, 599), NA)
  expect(same_values(oscillator(gappy, 20, by = symbols, missing = "skip"),
                     one_by_one(gappy, symbols, missing = "skip")), "skip")
})

test_that("by = in the call and data.table's by = give the same bits", {
  skip_if_not_installed("data.table")
  user <- new.env(parent = globalenv())
  user$panel <- data.table::data.table(symbol = symbols, close = closes)
  evalq({
    panel[, grouped := kestrafin::oscillator(close, 20), by = symbol]
    panel[, keyed := kestrafin::oscillator(close, 20, by = symbol)]
  }, user)
  expect_identical(user$panel$keyed, user$panel$grouped)
})

test_that("a panel's wrong keys and orders are errors naming the row", {
  refused <- list(
    list(quote(oscillator(closes, 20, by = symbols[-1])), "by must be a vector of one key a row of x \\(600 rows\\); got character of length 599"),
    list(quote(oscillator(closes, 20, by = replace(symbols, 7, NA))), "by is missing \\(NA\\) at row 7"),
    list(quote(oscillator(closes, 20, by = factor(replace(symbols, 8, NA)))), "by is missing \\(NA\\) at row 8"),
    list(quote(oscillator(closes, 20, by = replace(rep(1:3, 200), 11, NA))), "by is missing \\(NA\\) at row 11$"),
    # The first of two, rows apart in different chunks of the look on threads.
    list(quote(oscillator(rep(closes, length.out = 2e5), 20, by = replace(rep(1:4, 5e4), c(150001, 70001), NA))), "by is missing \\(NA\\) at row 70001$"),
    list(quote(oscillator(closes, 20, by = data.frame(symbols))), "by must be .*; got a data frame"),
    list(quote(oscillator(closes, 20, by = as.Date("2024-01-01") + seq_along(closes))), "by must be a factor, a character vector or an integer vector.*; got Date"),
    list(quote(oscillator(closes, 20, by = closes)), "by must be a factor, .*; got numeric"),
    list(quote(oscillator(cbind(closes), 20, by = symbols)), "x must be a numeric vector, one value a row; got an array of 600 x 1"),
    list(quote(oscillator(closes, 20, by = symbols, order = replace(seq_along(closes), 9, NA))), "order is missing \\(NA\\) at row 9"),
    list(quote(oscillator(closes, 20, by = symbols, order = replace(as.Date("2024-01-01") + seq_along(closes), 599, NA))), "order is missing \\(NA\\) at row 599$"),
    list(quote(oscillator(closes, 20, by = symbols, order = replace(as.double(seq_along(closes)), 3, NaN))), "order is missing \\(NA\\) at row 3$"),
    list(quote(oscillator(closes, 20, by = symbols, order = rep(1, 600))), "order: rows 1 and 2 of key \"BBB\" have the same order value"),
    list(quote(oscillator(closes, 20, by = symbols, order = replace(seq_along(closes), 300, 299))), "order: rows 299 and 300 of key \"AAA\" have the same order value"),
    list(quote(oscillator(closes, 20, order = complex(real = seq_along(closes)))), "order must be numbers, dates, times or text; got complex")
  )
  for (case in refused) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
  # Duplicates in different keys are no fault.
  expect_length(oscillator(closes, 20, by = symbols, order = ave(seq_along(closes), symbols, FUN = seq_along)), 600)
})
