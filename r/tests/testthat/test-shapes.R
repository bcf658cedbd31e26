# Each kind of x comes back as it went in, with each series' outputs those of the bare vector.

closes <- walk(120, 7)
other <- walk(120, 8)
days <- as.Date("2024-01-02") + seq_along(closes) - 1

shapes <- list(
  vector = function() closes,
  named_vector = function() stats::setNames(closes, paste0("d", seq_along(closes))),
  integer_vector = function() as.integer(round(closes * 100)),
  ts = function() stats::ts(closes, start = c(2024, 1), frequency = 252),
  matrix = function() cbind(close = closes, other = other),
  integer_matrix = function() matrix(as.integer(round(c(closes, other) * 100)), ncol = 2),
  xts_one = function() xts::xts(closes, order.by = days),
  xts_many = function() xts::xts(cbind(a = closes, b = other, c = rev(closes)), order.by = days),
  xts_times = function() xts::xts(closes, order.by = as.POSIXct("2024-01-02", tz = "UTC") +
                                     60 * seq_along(closes)),
  zoo_vector = function() zoo::zoo(closes, order.by = days),
  zoo_matrix = function() zoo::zoo(cbind(a = closes, b = other), order.by = days),
  data_frame = function() data.frame(a = closes, b = as.integer(round(other)),
                                     row.names = format(days)),
  data_table = function() data.table::data.table(a = closes, b = other),
  # A matrix column, as aggregate(cbind(a, b) ~ g) or I(m) gives: each of its columns a series.
  frame_matrix_column = function() {
    frame <- data.frame(day = seq_along(closes))
    frame$m <- cbind(a = closes, b = other)
    frame
  },
  tibble_matrix_column = function() tibble::tibble(m = cbind(closes, other), c = rev(closes))
)

columns_of <- function(x) {
  if (is.data.frame(x)) {
    return(do.call(c, lapply(x, function(column)
      if (is.matrix(column)) lapply(seq_len(ncol(column)), function(at) column[, at]) else
        list(as.vector(column)))))
  }
  values <- matrix(as.vector(unclass(x)), nrow = NROW(x))
  lapply(seq_len(ncol(values)), function(at) values[, at])
}

test_that("the result has the class, index, dimensions and names of x", {
  skip_if_not_installed("xts")
  skip_if_not_installed("data.table")
  skip_if_not_installed("tibble")
  for (shape in names(shapes)) {
    x <- shapes[[shape]]()
    result <- oscillator(x, 20)
    expect_identical(oldClass(result), oldClass(x), label = shape)
    expect_type(result, if (is.data.frame(x)) "list" else "double")
    expect_identical(dim(result), dim(x), label = shape)
    expect_identical(dimnames(result), dimnames(x), label = shape)
    expect_identical(names(result), names(x), label = shape)
    expect_identical(attr(result, "index"), attr(x, "index"), label = shape)
    expect_identical(attr(result, "tsp"), attr(x, "tsp"), label = shape)
    if (is.data.frame(x)) expect_identical(attr(result, "row.names"), attr(x, "row.names"))
    series <- columns_of(x)
    outputs <- columns_of(result)
    for (at in seq_along(series)) {
      expect(same_values(outputs[[at]], oscillator(as.double(series[[at]]), 20)),
             paste(shape, "column", at))
      expect_true(all(is.na(outputs[[at]][1:51])) && !anyNA(outputs[[at]][52:120]))
    }
  }
})

test_that("a data.table panel gives each symbol its own series' bits", {
  skip_if_not_installed("data.table")
  # As a user's script runs it: data.table reads := only in code outside a package.
  user <- new.env(parent = globalenv())
  user$panel <- data.table::data.table(
    symbol = rep(c("B", "A", "C"), c(120, 80, 40)),
    close = c(closes, other[1:80], walk(40, 9)))
  panel <- evalq(panel[, osc := kestrafin::oscillator(close, 20), by = symbol], user)
  for (key in unique(panel$symbol)) {
    rows <- panel$symbol == key
    expect(same_values(panel$osc[rows], oscillator(panel$close[rows], 20)), key)
  }
  # The result of a data.table is a data.table that := goes on changing.
  result <- evalq(kestrafin::oscillator(panel[, list(close)], 20)[, twice := 2 * close], user)
  expect_s3_class(result, "data.table")
  expect_identical(names(result), c("close", "twice"))
})

test_that("a data.table result carries neither the key nor the indexes of x", {
  skip_if_not_installed("data.table")
  # Keyed and indexed on a column the oscillator replaces: a key or an index kept would have
  # later subsets and joins search the new values as if sorted the old way.
  user <- new.env(parent = globalenv())
  user$x <- data.table::data.table(AAA = rev(closes), b = other)
  evalq({
    data.table::setkey(x, AAA)
    data.table::setindex(x, b)
    osc <- kestrafin::oscillator(x, 20)
  }, user)
  expect_null(data.table::key(user$osc))
  expect_null(data.table::indices(user$osc))
  value <- user$osc$AAA[100]
  expect_identical(nrow(evalq(osc[AAA == value], list2env(list(value = value), user))), 1L)
  expect_identical(data.table::key(user$x), "AAA")
  expect_identical(data.table::indices(user$x), "b")
})

test_that("the result does not depend on the number of threads", {
  m <- sapply(1:23, function(seed) walk(3000, seed))
  one <- oscillator(m, 20, threads = 1)
  for (threads in c(2, 7, 64)) {
    expect_identical(oscillator(m, 20, threads = threads), one)
  }
  frame <- as.data.frame(m)
  expect_identical(as.matrix(oscillator(frame, 20, threads = 5)),
                   as.matrix(oscillator(frame, 20, threads = 1)))
})

test_that("empty series and series shorter than a first output keep their shape", {
  skip_if_not_installed("xts")
  cases <- list(
    empty_vector = numeric(0),
    empty_matrix = matrix(numeric(0), nrow = 0, ncol = 3),
    no_columns = matrix(numeric(0), nrow = 10, ncol = 0),
    empty_xts = xts::xts(numeric(0), order.by = as.Date(character(0))),
    short_xts = xts::xts(1:51, order.by = days[1:51]),
    no_frame_columns = data.frame(row.names = 1:5)
  )
  for (case in names(cases)) {
    x <- cases[[case]]
    result <- oscillator(x, 20)
    expect_identical(attributes(result), attributes(x), label = case)
    expect_true(all(is.na(unlist(result))), label = case)
  }
})
