# Every refused argument, with what the message must say.

closes <- walk(100, 10)

refused <- list(
  list(quote(oscillator(closes, 20.5)), "period must be a whole number .*; got 20.5"),
  list(quote(oscillator(closes, 0)), "period .*; got 0"),
  list(quote(oscillator(closes, -3)), "period .*; got -3"),
  list(quote(oscillator(closes, 2^31)), "period .*; got 2147483648"),
  list(quote(oscillator(closes, NA)), "period .*; got NA"),
  list(quote(oscillator(closes, "20")), "period .*; got \"20\""),
  list(quote(oscillator(closes, TRUE)), "period .*; got TRUE"),
  list(quote(oscillator(closes, list(10, 20))), "period .*; got list\\(10, 20\\)"),
  list(quote(oscillator(closes, NULL)), "period .*; got NULL"),
  list(quote(oscillator(closes, Inf)), "period .*; got Inf"),
  list(quote(oscillator(closes, 20, missing = "drop")),
       "missing must be \"propagate\" or \"skip\"; got \"drop\""),
  list(quote(oscillator(closes, 20, missing = NA)), "missing must be .*; got NA"),
  list(quote(oscillator(closes, 20, threads = 0)), "threads must be NULL or .*; got 0"),
  list(quote(oscillator(closes, 20, threads = 1.5)), "threads .*; got 1.5"),
  list(quote(oscillator(as.character(closes), 20)), "x must be a numeric vector.*; got character"),
  list(quote(oscillator(closes > 100, 20)), "x must be a numeric vector.*; got logical"),
  list(quote(oscillator(factor(closes), 20)), "x must be a numeric vector.*; got a factor"),
  list(quote(oscillator(as.Date("2024-01-01") + seq_along(closes), 20)), "x must be a numeric vector.*; got Date \\(double\\)"),
  list(quote(oscillator(list(closes), 20)), "x must be a numeric vector.*; got list"),
  list(quote(oscillator(NULL, 20)), "x must be a numeric vector.*; got NULL"),
  list(quote(oscillator(complex(real = closes), 20)), "x must be a numeric vector.*; got complex"),
  list(quote(oscillator(array(closes, c(10, 5, 2)), 20)), "got an array of 3 dimensions"),
  list(quote(oscillator(data.frame(close = closes, symbol = "A"), 20)),
       "numeric columns only; column 'symbol' is character"),
  list(quote(oscillator(data.frame(d = as.Date("2024-01-01") + seq_along(closes), f = factor(closes)), 20)),
       "column 'd' is Date \\(double\\), column 'f' is a factor"),
  list(quote(kestrafin_stream(0)), "period .*; got 0"),
  list(quote(kestrafin_stream(20, missing = "skipping")), "missing must be"),
  list(quote(kestrafin_stream(20, history = "a")), "history must be NULL or a numeric vector"),
  list(quote(kestrafin_stream(20)$update("1")), "value must be numeric; got character"),
  list(quote(kestrafin_stream(20)$peek(NULL)), "value must be numeric; got NULL"),
  list(quote(kestrafin_stream(20)$restore("state")), "a saved stream is a raw vector"),
  list(quote(kestrafin_stream(20)$restore(as.raw(1:10))), "460 bytes, these are 10")
)

test_that("each refused argument is an error saying what was given", {
  for (case in refused) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("memory the library cannot have is an error naming the series and its bars", {
  skip_if(!nzchar(Sys.which("prlimit")), "needs prlimit (util-linux) to cap a child's memory")
  # A child R whose address space is capped, once x and its result are had, below what the
  # library needs besides.
  script <- tempfile(fileext = ".R")
  writeLines('
library(kestrafin)
x <- rep(c(1, NA, 2, 3), 2.5e6)
invisible(oscillator(x[1:1000], 20, missing = "skip", threads = 1))
size <- as.double(gsub("[^0-9]", "", grep("^VmSize", readLines("/proc/self/status"), value = TRUE)))
system(sprintf("prlimit --pid %d --as=%.0f", Sys.getpid(), size * 1024 + 8 * length(x) + 64e6))
for (missing in c("skip", "propagate")) {
  cat(tryCatch({ oscillator(x, 20, missing = missing, threads = 1); "computed" },
               error = conditionMessage), "\n")
}
', script)
  output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_length(output, 2)
  for (line in output) {
    expect_match(line, "^could not obtain the memory for x \\(10000000 bars\\): ")
  }
})
