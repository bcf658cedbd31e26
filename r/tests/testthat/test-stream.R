# The stream against the batch, and through its saved state, copy and serialize.

closes <- walk(400, 11)

test_that("update gives the batch's bits bar by bar and from history", {
  for (period in c(1, 5, 20, 2147483647)) {
    batch <- oscillator(closes, period)
    one_by_one <- kestrafin_stream(period)
    expect(same_values(vapply(closes, one_by_one$update, numeric(1)), batch), paste(period))
    expect_identical(one_by_one$bars, 400)
    warmed <- kestrafin_stream(period, history = closes[1:250])
    expect(same_values(c(rep(NA, 250), warmed$update(closes[251:400])),
                       replace(batch, 1:250, NA)), paste(period))
  }
})

test_that("peek tells what update would give and changes nothing", {
  s <- kestrafin_stream(20, history = closes[1:300])
  peeked <- s$peek(closes[301:303])
  expect_identical(s$bars, 300)
  expect_identical(peeked[1], s$update(closes[301]))
  expect_identical(kestrafin_stream(20)$peek(1), NA_real_)
})

test_that("skip commits no bar for a missing value", {
  gappy <- replace(closes, c(10, 200:210), NA)
  s <- kestrafin_stream(20, missing = "skip")
  expect(same_values(s$update(gappy), oscillator(gappy, 20, missing = "skip")), "skip")
  expect_identical(s$bars, 400 - 12)
  warmed <- kestrafin_stream(20, missing = "skip", history = gappy[1:300])
  expect_identical(warmed$update(gappy[301:400]),
                   oscillator(gappy, 20, missing = "skip")[301:400])
  propagated <- kestrafin_stream(20)$update(gappy)
  expect_true(all(is.nan(propagated[52:400])))
})

test_that("a bare NA is a missing value, as NA_real_ is", {
  for (missing in c("propagate", "skip")) {
    s <- kestrafin_stream(20, missing = missing, history = closes[1:100])
    real <- s$copy()
    expect_identical(s$update(NA), real$update(NA_real_), label = missing)
    expect_identical(s$update(c(NA, NA)), real$update(c(NA_real_, NA_real_)), label = missing)
    expect_identical(s$peek(NA), real$peek(NA_real_), label = missing)
    expect_identical(s$bars, real$bars, label = missing)
    expect_identical(s$update(closes[101:200]), real$update(closes[101:200]), label = missing)
  }
  expect_identical(kestrafin_stream(20, missing = "skip", history = NA)$bars, 0)
  expect_error(kestrafin_stream(20)$update(c(NA, TRUE)), "value must be numeric; got logical")
})

test_that("bar counts print in full digits", {
  expect_output(print(kestrafin_stream(20, history = rep(1, 2e5))),
                "period 20, 200000 bars, missing = \"propagate\"")
})

test_that("a copy is a fork; save and restore go on bit for bit", {
  s <- kestrafin_stream(20, history = closes[1:200])
  fork <- s$copy()
  s$update(closes[201:210])
  expect_identical(fork$bars, 200)
  expect_identical(fork$update(closes[201:400]), oscillator(closes, 20)[201:400])
  state <- s$save()
  expect_type(state, "raw")
  expect_length(state, 460)
  resumed <- kestrafin_stream(5)$restore(state)
  expect_identical(resumed$period, 20L)
  expect_identical(resumed$update(closes[211:400]), s$update(closes[211:400]))

  # The missing-value rule is part of the saved state.
  gappy <- replace(closes, 250, NA)
  skipping <- kestrafin_stream(20, missing = "skip", history = gappy[1:200])
  resumed <- kestrafin_stream(5)$restore(skipping$save())
  expect_identical(resumed$missing, "skip")
  expect_identical(resumed$update(gappy[201:400]), skipping$update(gappy[201:400]))
})

test_that("corrupt saved bytes are an error naming the fault", {
  state <- kestrafin_stream(20, history = closes)$save()
  s <- kestrafin_stream(20)
  flipped <- function(at) replace(state, at, xor(state[at], as.raw(1)))
  expect_error(s$restore(state[-1]), "not a saved Kestrafin stream: .*460 bytes")
  for (at in c(1, 5, 9, 100, 460)) {
    expect_error(s$restore(flipped(at)), "not a saved Kestrafin stream: ", label = paste(at))
  }
  expect_error(s$restore(flipped(1)), "the tag KFST is missing")
  expect_error(s$restore(flipped(100)), "the checksum does not match")
  expect_identical(s$bars, 0)
})

test_that("serialize gives a stream that goes on bit for bit after any number of updates", {
  # The stream is kept as a saved state and the bars since, saved afresh every 64 bars.
  for (since in c(0, 1, 63, 64, 65, 128, 150)) for (one_call_a_bar in c(FALSE, TRUE)) {
    s <- kestrafin_stream(5, history = closes[1:100])
    if (one_call_a_bar) {
      for (value in closes[100 + seq_len(since)]) s$update(value)
    } else {
      s$update(closes[100 + seq_len(since)])
    }
    back <- unserialize(serialize(s, NULL))
    expect_identical(back$bars, s$bars, label = paste(since))
    rest <- closes[(101 + since):400]
    expect_identical(back$update(rest), s$update(rest), label = paste(since))
  }
})

test_that("a changed byte anywhere in a serialized stream's record is an error", {
  # The record: the saved state, the count of bars since and their values, and the checksum.
  s <- kestrafin_stream(20, history = closes[1:200])
  s$update(closes[201:210])
  record <- s$.__enclos_env__$private$record
  for (at in seq_along(record)) {
    back <- unserialize(serialize(s, NULL))
    back$.__enclos_env__$private$record <- replace(record, at, xor(record[at], as.raw(0x10)))
    expect_error(back$bars, "not a kestrafin stream's record", label = paste("byte", at))
  }
  back <- unserialize(serialize(s, NULL))
  expect_identical(back$bars, 210)
})

test_that("serialize and saveRDS give a stream that goes on bit for bit", {
  s <- kestrafin_stream(20, missing = "skip", history = closes[1:300])
  expected <- s$copy()$update(closes[301:400])
  back <- unserialize(serialize(s, NULL))
  expect_identical(back$missing, "skip")
  expect_identical(back$update(closes[301:400]), expected)

  # In another R process, from the file this one wrote.
  file <- tempfile(fileext = ".rds")
  out <- tempfile(fileext = ".rds")
  saveRDS(list(stream = s, values = closes[301:400]), file)
  script <- sprintf(paste0("saved <- readRDS('%s'); ",
                           "saveRDS(c(saved$stream$bars, saved$stream$update(saved$values)), '%s')"),
                    file, out)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(script)))
  expect_identical(status, 0L)
  expect_identical(readRDS(out), c(300, expected))
  # The original goes on unaffected by what its saved copies did.
  expect_identical(s$update(closes[301:400]), expected)
})
