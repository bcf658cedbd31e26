# missing = "skip": every output equals the oscillator over the valid values up to it.

test_that("skip gives each valid bar the oscillator of the valid values up to it", {
  values <- walk(400, 3)
  gaps <- list(
    head = 1:80,
    middle = c(100, 150:160, 301),
    end = 350:400,
    every_third = seq(1, 400, by = 3),
    none = integer(0),
    all = 1:400
  )
  for (gap in names(gaps)) {
    for (missing in c(NA, NaN)) {
      gappy <- replace(values, gaps[[gap]], missing)
      valid <- !is.na(gappy)
      expected <- rep(NA_real_, length(gappy))
      expected[valid] <- oscillator(gappy[valid], 20)
      actual <- oscillator(gappy, 20, missing = "skip")
      expect(same_values(actual, expected), paste(gap, missing))
      expect_true(all(is.na(actual[!valid]) & !is.nan(actual[!valid])))
    }
  }
})

test_that("skip runs each column of a matrix on its own", {
  m <- cbind(a = replace(walk(300, 4), 1:40, NA), b = replace(walk(300, 5), 200, NaN))
  skipped <- oscillator(m, 20, missing = "skip")
  for (column in colnames(m)) {
    expect(same_values(skipped[, column], oscillator(m[, column], 20, missing = "skip")), column)
  }
})

test_that("an infinity is a bar under skip, as under propagate", {
  values <- replace(walk(200, 6), 100, Inf)
  expect_true(same_values(oscillator(values, 20, missing = "skip"), oscillator(values, 20)))
})
