# The package's outputs against the host's library, bit for bit.

periods <- c(1, 2, 5, 20, 1000, 2147483647)

test_that("the test suite's series give the host's bits at every period", {
  skip_without_host()
  for (count in c(0, 1, 51, 52, 53, 700)) {
    for (scenario in names(series <- host$scenarios(count, 17))) {
      values <- series[[scenario]]
      for (period in periods) {
        expect(same_values(oscillator(values, period), host$kestrafin(values, period)),
               sprintf("%s, %d bars, period %.0f", scenario, count, period))
      }
    }
  }
})

test_that("doubles are rounded once to the nearest float, as the host's values are", {
  skip_without_host()
  # Doubles between floats, halfway cases, integers beyond 2^24, and values near the top of the
  # float range.
  cases <- list(
    between = walk(400, 1) + 1e-9,
    halfway = 1 + (seq_len(400) %% 7) * 2^-24,
    large_integers = 2^24 + cumsum(rep(c(1, 3, -1, 5), 100)),
    huge = 3e38 * sin(seq_len(400))
  )
  for (case in names(cases)) {
    values <- cases[[case]]
    expect(same_values(oscillator(values, 20), host$kestrafin(values, 20)), case)
    expect(same_values(oscillator(values, 20), oscillator(as_float(values), 20)), case)
  }
  integers <- as.integer(2^24 + cumsum(rep(c(1L, 3L, -1L, 5L), 100)))
  expect_true(same_values(oscillator(integers, 20), host$kestrafin(integers, 20)))
})

test_that("the recorded outputs of the sample series are met", {
  skip_without_host()
  for (period in c(5, 20)) {
    recorded <- utils::read.csv(file.path(host$checkout, "tests", "data",
                                          sprintf("sample-period-%d.csv", period)))
    expected <- ifelse(is.na(recorded$oscillator), NA_real_, as_float(recorded$oscillator))
    expect(same_values(oscillator(recorded$value, period), expected),
           sprintf("sample at period %d", period))
  }
})

test_that("NA and NaN under propagate are the host's NaN", {
  skip_without_host()
  values <- walk(300, 2)
  for (missing in list(NA_real_, NaN, NA_integer_)) {
    for (bar in c(1, 60, 300)) {
      poisoned <- values
      poisoned[bar] <- missing
      expected <- host$kestrafin(replace(values, bar, NaN), 20)
      expect(same_values(oscillator(poisoned, 20), expected), paste(missing, bar))
      expect_true(all(is.nan(oscillator(poisoned, 20)[max(bar, 52):300])))
    }
  }
})
