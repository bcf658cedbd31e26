# Each kind of lanes this machine has, forced with KESTRAFIN_LANES in a child R, gives the host's
# bits through every call of the package; a kind that is unknown or that the machine lacks is an
# error naming the variable.

# Runs script in a child R with KESTRAFIN_LANES = lanes; its standard output and error.
child_r <- function(lanes, script) {
  file <- tempfile(fileext = ".R")
  writeLines(script, file)
  output <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", file), stdout = TRUE, stderr = TRUE,
    env = c(paste0("KESTRAFIN_LANES=", lanes),
            paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))))
  paste(output, collapse = "\n")
}

# Every door of the package over the series in inputs, in the child: what each gives.
doors_script <- function(inputs, outputs) sprintf('
library(kestrafin)
series <- readRDS("%s")
wide <- do.call(cbind, series)
stream_of <- function(values) {
  s <- kestrafin_stream(20, history = values[1:300])
  c(rep(NA, 300), s$update(values[301:length(values)]))
}
saveRDS(list(
  used = kestrafin:::lanes_kinds()$used,
  vectors = lapply(series, oscillator, 20),
  matrix = oscillator(wide, 20),
  frame = oscillator(as.data.frame(wide), 20, missing = "skip"),
  streams = lapply(series, stream_of)), "%s")
', inputs, outputs)

test_that("every kind of lanes gives the host's bits through every door", {
  skip_without_host()
  # Of one length (a matrix of them), long enough for the block paths, with the scale of the values and their steps varied.
  series <- c(host$scenarios(3000, 23),
              list(walk = walk(3000, 30), cents = walk(3000, 31) * 1e-4,
                   large = walk(3000, 32) * 1e6, gappy = replace(walk(3000, 33), 2000:2010, NA)))
  inputs <- tempfile(fileext = ".rds")
  saveRDS(series, inputs)
  expected <- lapply(series, host$kestrafin, 20)
  for (lanes in kestrafin:::lanes_kinds()$available) {
    outputs <- tempfile(fileext = ".rds")
    log <- child_r(lanes, doors_script(inputs, outputs))
    expect(file.exists(outputs), paste(lanes, log))
    if (!file.exists(outputs)) next
    got <- readRDS(outputs)
    expect_identical(got$used, lanes)
    for (name in names(series)) {
      label <- paste(lanes, name)
      expect(same_values(got$vectors[[name]], expected[[name]]), paste(label, "vector"))
      expect(same_values(got$matrix[, name], expected[[name]]), paste(label, "matrix"))
      expect(same_values(got$streams[[name]], replace(expected[[name]], 1:300, NA)),
             paste(label, "stream"))
      valid <- !is.na(series[[name]])
      skipped <- rep(NA_real_, length(valid))
      skipped[valid] <- host$kestrafin(series[[name]][valid], 20)
      expect(same_values(got$frame[[name]], skipped), paste(label, "skip"))
    }
  }
})

test_that("a kind of lanes unknown or missing here is an error naming KESTRAFIN_LANES", {
  kinds <- c("pairs", "wide", "widest")
  refused <- c("bogus", "", setdiff(kinds, kestrafin:::lanes_kinds()$available))
  for (lanes in refused[nzchar(refused)]) {
    log <- child_r(lanes, 'kestrafin::oscillator(1:100, 20)')
    expect_match(log, "KESTRAFIN_LANES", label = lanes)
    log <- child_r(lanes, 'kestrafin::kestrafin_stream(20)')
    expect_match(log, "KESTRAFIN_LANES", label = lanes)
  }
})
