# Speed of the R package (not a test; figures in docs/r.md):
#   1. one series of 10^6 bars through oscillator() against the C export Kestrafin() of
#      libKestrafin.so, timed in C around the bare call on floats prepared beforehand;
#   2. a 500-column xts of 2,520 days on one thread and on every processor;
#   3. the same oscillator written in R with TTR's running sums and stats::filter;
#   4. the stream, a call a bar and many bars a call;
#   5. a data.table panel by symbol against the same bars as one matrix.
#
#   Rscript benchmarks/r_bench.R [path/to/libKestrafin.so]
# needs the package installed (scripts/check-r installs it into build/r/library; put that in
# R_LIBS), xts, TTR and data.table, and libKestrafin.so from the linux preset.

suppressPackageStartupMessages({
  library(kestrafin)
  library(xts)
})
arguments <- commandArgs(trailingOnly = TRUE)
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

# 5. A long panel of 2,000 symbols x 2,500 days through data.table's by =, against the same bars
#    as one wide matrix.
if (requireNamespace("data.table", quietly = TRUE)) {
  panel <- data.table::data.table(symbol = rep(sprintf("S%04d", 1:2000), each = 2500),
                                  close = walk(2000 * 2500, 2))
  by_symbol <- numeric(5)
  for (round in seq_along(by_symbol)) {
    by_symbol[round] <- seconds(function() {
      panel[, osc := oscillator(close, 20), by = symbol]
    })
  }
  wide <- matrix(panel$close, nrow = 2500)
  one_call <- numeric(5)
  for (round in seq_along(one_call)) one_call[round] <- seconds(function() oscillator(wide, 20))
  stopifnot(identical(as.vector(oscillator(wide, 20)), panel$osc))
  cat(sprintf(paste0("data.table panel, 2,000 symbols x 2,500 days, by = symbol: %.0f ms; ",
                     "the same bars as one matrix: %.1f ms (medians of 5)\n"),
              1e3 * median(by_symbol), 1e3 * median(one_call)))
}
