# Speed of the R package (not a test; figures in docs/r.md):
#   1. one series of 10^6 bars through oscillator() against the C export Kestrafin() of
#      libKestrafin.so, timed in C around the bare call on floats prepared beforehand;
#   2. a 500-column xts of 2,520 days on one thread and on every processor;
#   3. the same oscillator written in R with TTR's running sums and stats::filter;
#   4. the stream, a call a bar and many bars a call, and warmed from 10^6 bars of history or
#      given them in one update(), against the whole call;
#   5. a long panel of 2,000 symbols x 2,500 days: data.table's by =, and oscillator's own by =
#      (strings, a factor, integers, with and without order =), against the same bars as one
#      matrix;
#   6. with --baseline=DIR (a library folder holding another build of the package, such as the
#      last release's), the columns of 1 and 2, a data frame and the long panels of 5, each build
#      in child R processes taking turns, round after round, so that both see the same machine.
#
#   Rscript benchmarks/r_bench.R [path/to/libKestrafin.so] [--baseline=DIR]
# needs the package installed (scripts/check-r installs it into build/r/library; put that in
# R_LIBS), xts, TTR and data.table, and libKestrafin.so from the linux preset.

suppressPackageStartupMessages({
  library(kestrafin)
  library(xts)
})
arguments <- commandArgs(trailingOnly = TRUE)
baseline <- sub("^--baseline=", "", grep("^--baseline=", arguments, value = TRUE))
arguments <- grep("^--baseline=", arguments, value = TRUE, invert = TRUE)
library_path <- normalizePath(if (length(arguments)) arguments[1] else
  file.path("build", "linux", "src", "libKestrafin.so"), mustWork = TRUE)

# The C export, timed in C: each call's seconds, around Kestrafin() alone.
export_timer <- local({
  build <- tempfile("export_timer")
  dir.create(build)
  source_file <- file.path(build, "export_timer.c")
  writeLines(c(
    "#include <dlfcn.h>",
    "#include <stdint.h>",
    "#include <stdlib.h>",
    "#include <time.h>",
    "#include <R.h>",
    "#include <Rinternals.h>",
    "typedef void (*Routine)(const float*, int32_t, int32_t, float*);",
    "static double now(void) {",
    "  struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + 1e-9 * t.tv_nsec;",
    "}",
    "SEXP time_export(SEXP path, SEXP values, SEXP period, SEXP rounds) {",
    "  void* handle = dlopen(CHAR(STRING_ELT(path, 0)), RTLD_NOW);",
    "  if (!handle) Rf_error(\"%s\", dlerror());",
    "  Routine routine = (Routine)dlsym(handle, \"Kestrafin\");",
    "  R_xlen_t count = XLENGTH(values);",
    "  float* in = malloc(count * sizeof(float));",
    "  float* out = malloc(count * sizeof(float));",
    "  for (R_xlen_t i = 0; i < count; ++i) in[i] = (float)REAL(values)[i];",
    "  SEXP times = PROTECT(Rf_allocVector(REALSXP, Rf_asInteger(rounds)));",
    "  for (int r = 0; r < Rf_asInteger(rounds); ++r) {",
    "    double start = now();",
    "    routine(in, Rf_asInteger(period), (int32_t)count, out);",
    "    REAL(times)[r] = now() - start;",
    "  }",
    "  free(in); free(out);",
    "  UNPROTECT(1);",
    "  return times;",
    "}"), source_file)
  shared <- file.path(build, paste0("export_timer", .Platform$dynlib.ext))
  if (system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", shared, source_file),
              stdout = FALSE) != 0) stop("export_timer.c did not compile")
  dll <- dyn.load(shared)
  function(values, period, rounds) {
    .Call(getNativeSymbolInfo("time_export", dll), library_path, as.double(values),
          as.integer(period), as.integer(rounds))
  }
})

# Wall-clock seconds of one call, to the microsecond.
seconds <- function(call) {
  start <- Sys.time()
  call()
  as.double(Sys.time() - start, units = "secs")
}

walk <- function(count, seed) {
  set.seed(seed)
  100 + cumsum(sample(-20:20, count, replace = TRUE)) / 100
}

# The oscillator as an R user would transcribe it: the same steps in doubles, a running sum of
# squares (TTR::runSum) and the filter's recursion by stats::filter.
in_r <- function(x, period) {
  count <- length(x)
  difference <- c(NA, NA, x[-(1:2)] - x[seq_len(count - 2)])
  sum_of_squares <- TTR::runSum(difference^2, 50)
  normalised <- ifelse(sum_of_squares == 0, 0, difference / sqrt(sum_of_squares / 50))
  e <- exp(2 * normalised)
  transformed <- (e - 1) / (e + 1)
  decay <- exp(-4.442208259999999 / period)
  feedback1 <- cos(4.442212012049 / period) * 2 * decay
  feedback2 <- -decay * decay
  gain <- 1 - feedback1 - feedback2
  outputs <- 52:count
  input <- gain * (transformed[outputs] + c(0, transformed[outputs[-length(outputs)]])) / 2
  c(rep(NA, 51), as.vector(stats::filter(input, c(feedback1, feedback2), method = "recursive")))
}

rounds <- 21
cat(sprintf("processors this process may use: %d\n\n", parallel::detectCores()))

# 1. 10^6 bars, one thread, rounds interleaved so that both see the same machine.
x <- walk(1e6, 1)
invisible(oscillator(x, 20))
r_times <- c_times <- numeric(rounds)
for (round in seq_len(rounds)) {
  c_times[round] <- export_timer(x, 20, 1)
  r_times[round] <- seconds(function() oscillator(x, 20))
}
cat(sprintf("10^6 bars: oscillator() %.2f ms, C export %.2f ms (medians of %d): %.2f x\n",
            1e3 * median(r_times), 1e3 * median(c_times), rounds,
            median(r_times) / median(c_times)))

# 2. 500 columns of 2,520 days.
days <- as.Date("2015-01-02") + seq_len(2520) - 1
universe <- xts(sapply(1:500, function(seed) walk(2520, seed)), order.by = days)
colnames(universe) <- sprintf("S%03d", 1:500)
one_thread <- all_threads <- numeric(rounds)
for (round in seq_len(rounds)) {
  one_thread[round] <- seconds(function() oscillator(universe, 20, threads = 1))
  all_threads[round] <- seconds(function() oscillator(universe, 20))
}
stopifnot(identical(oscillator(universe, 20, threads = 1), oscillator(universe, 20)))
cat(sprintf(paste0("xts of 500 x 2,520: one thread %.2f ms, every processor %.2f ms ",
                   "(medians of %d): %.1f x\n"),
            1e3 * median(one_thread), 1e3 * median(all_threads), rounds,
            median(one_thread) / median(all_threads)))

# 3. Against the same oscillator written in R.
transcribed <- numeric(5)
for (round in seq_along(transcribed)) {
  transcribed[round] <- seconds(function() in_r(x, 20))
}
written_in_r <- in_r(x, 20)
ours <- oscillator(x, 20)
differing <- mean(written_in_r[52:1e6] != ours[52:1e6])
cat(sprintf(paste0("10^6 bars written in R (TTR::runSum, stats::filter): %.1f ms (median of 5), ",
                   "%.1f x oscillator(); its outputs differ from the host's at %.1f%% of bars, ",
                   "by up to %.2g\n"),
            1e3 * median(transcribed), median(transcribed) / median(r_times), 100 * differing,
            max(abs(written_in_r[52:1e6] - ours[52:1e6]))))

# 4. The stream from R: one update() call a bar, and one call for many bars.
stream <- kestrafin_stream(20, history = x[1:1000])
bars <- x[1001:21000]
start <- Sys.time()
for (value in bars) stream$update(value)
per_call <- as.double(Sys.time() - start, units = "secs") / length(bars)
stream <- kestrafin_stream(20, history = x[1:1000])
many <- seconds(function() stream$update(bars)) / length(bars)
cat(sprintf("stream: update(value) %.2f us a call; update() of 20,000 values %.3f us a bar\n",
            1e6 * per_call, 1e6 * many))
whole <- warmed <- updated <- numeric(rounds)
for (round in seq_len(rounds)) {
  whole[round] <- seconds(function() oscillator(x, 20))
  warmed[round] <- seconds(function() kestrafin_stream(20, history = x))
  updated[round] <- seconds(function() kestrafin_stream(20)$update(x))
}
cat(sprintf(paste0("10^6 bars: the whole call %.2f ms; a stream warmed from them %.2f ms (%.2f x), ",
                   "given them in one update() %.2f ms (%.2f x) (medians of %d)\n"),
            1e3 * median(whole), 1e3 * median(warmed), median(warmed) / median(whole),
            1e3 * median(updated), median(updated) / median(whole), rounds))

# 5. A long panel of 2,000 symbols x 2,500 days, against the same bars as one wide matrix.
if (requireNamespace("data.table", quietly = TRUE)) {
  panel <- data.table::data.table(symbol = rep(sprintf("S%04d", 1:2000), each = 2500),
                                  day = rep(1:2500, 2000), close = walk(2000 * 2500, 2))
  wide <- matrix(panel$close, nrow = 2500)
  expected <- as.vector(oscillator(wide, 20))
  factor_keys <- factor(panel$symbol)
  integer_keys <- rep(100000L + 37L * (1:2000), each = 2500)
  dated <- panel[order(day)]
  dated_factor <- factor(dated$symbol)
  calls <- list(
    "the same bars as one matrix" = function() oscillator(wide, 20),
    "data.table's by = symbol, a call a symbol" =
      function() panel[, osc := oscillator(close, 20), by = symbol],
    "by = strings" = function() oscillator(panel$close, 20, by = panel$symbol),
    "by = a factor" = function() oscillator(panel$close, 20, by = factor_keys),
    "by = integers" = function() oscillator(panel$close, 20, by = integer_keys),
    "by = strings, order = days" =
      function() oscillator(panel$close, 20, by = panel$symbol, order = panel$day),
    "by = integers, order = days" =
      function() oscillator(panel$close, 20, by = integer_keys, order = panel$day),
    "by = a factor, rows by day" = function() oscillator(dated$close, 20, by = dated_factor),
    "by = strings, order = days, rows by day" =
      function() oscillator(dated$close, 20, by = dated$symbol, order = dated$day)
  )
  stopifnot(identical(oscillator(panel$close, 20, by = panel$symbol), expected),
            identical(oscillator(dated$close, 20, by = dated$symbol, order = dated$day),
                      expected[order(panel$day)]))
  times <- matrix(0, 7, length(calls))
  for (round in seq_len(nrow(times))) {
    for (at in seq_along(calls)) times[round, at] <- seconds(calls[[at]])
  }
  stopifnot(identical(panel$osc, expected))
  medians <- apply(times, 2, median)
  cat("long panel, 2,000 symbols x 2,500 days (medians of 7):\n")
  for (at in seq_along(calls)) {
    cat(sprintf("  %-42s %7.1f ms  %5.2f x the matrix\n", names(calls)[at], 1e3 * medians[at],
                medians[at] / medians[1]))
  }
}

# 6. The columns against another build of the package, each in child R processes by turns.
if (length(baseline)) {
  child <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages({ library(kestrafin); library(xts) })",
    "walk <- function(count, seed) {",
    "  set.seed(seed); 100 + cumsum(sample(-20:20, count, replace = TRUE)) / 100",
    "}",
    "seconds <- function(call) { start <- Sys.time(); call(); as.double(Sys.time() - start, units = 'secs') }",
    "x <- walk(1e6, 1)",
    "universe <- xts(sapply(1:500, function(seed) walk(2520, seed)),",
    "                order.by = as.Date('2015-01-02') + seq_len(2520) - 1)",
    "frame <- as.data.frame(zoo::coredata(universe))",
    "symbols <- rep(sprintf('S%04d', 1:2000), each = 2500)",
    "days <- rep(1:2500, 2000)",
    "dates <- as.Date('2015-01-01') + days",
    "integer_dates <- structure(as.integer(dates), class = 'Date')",
    "ids <- rep(100000L + 37L * (1:2000), each = 2500)",
    "closes <- walk(2000 * 2500, 2)",
    "factors <- factor(symbols)",
    "wide <- matrix(closes, nrow = 2500)",
    "calls <- list(",
    "  panel_matrix = function() oscillator(wide, 20),",
    "  panel_factor = function() oscillator(closes, 20, by = factors),",
    "  panel_strings = function() oscillator(closes, 20, by = symbols),",
    "  panel_integers = function() oscillator(closes, 20, by = ids),",
    "  panel_str_days = function() oscillator(closes, 20, by = symbols, order = days),",
    "  panel_str_dates = function() oscillator(closes, 20, by = symbols, order = dates),",
    "  panel_str_idates = function() oscillator(closes, 20, by = symbols, order = integer_dates),",
    "  panel_int_days = function() oscillator(closes, 20, by = ids, order = days),",
    "  vector = function() oscillator(x, 20),",
    "  vector_one_thread = function() oscillator(x, 20, threads = 1),",
    "  xts = function() oscillator(universe, 20),",
    "  xts_one_thread = function() oscillator(universe, 20, threads = 1),",
    "  frame = function() oscillator(frame, 20),",
    "  frame_skip = function() oscillator(frame, 20, missing = 'skip'))",
    "for (call in calls) call()",
    "times <- sapply(calls, function(call) median(replicate(11, seconds(call))))",
    "cat(names(times), '\n', times, '\n')"), child)
  run_child <- function(library) {
    output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", child), stdout = TRUE,
                      env = paste0("R_LIBS=", library))
    stats::setNames(as.double(strsplit(trimws(output[2]), " +")[[1]]),
                    strsplit(trimws(output[1]), " +")[[1]])
  }
  this_build <- paste(.libPaths(), collapse = .Platform$path.sep)
  pairs <- lapply(seq_len(7), function(round) {
    list(baseline = run_child(normalizePath(baseline)), this = run_child(this_build))
  })
  before <- sapply(pairs, function(pair) pair$baseline)
  after <- sapply(pairs, function(pair) pair$this)
  cat(sprintf("this build against %s (medians of 7 rounds, each the median of 11 calls):\n",
              baseline))
  for (case in rownames(before)) {
    cat(sprintf("  %-18s %7.2f ms against %7.2f ms: %5.3f x (rounds' ratios %.3f to %.3f)\n",
                case, 1e3 * median(after[case, ]), 1e3 * median(before[case, ]),
                median(after[case, ]) / median(before[case, ]),
                min(after[case, ] / before[case, ]), max(after[case, ] / before[case, ])))
  }
}
