# A long call ends at R's interrupt (Ctrl-C), checked between the library's tasks.

test_that("an interrupt stops a long call of many columns", {
  script <- tempfile(fileext = ".R")
  writeLines('
library(kestrafin)
x <- 100 + cumsum(sin(seq_len(1e6)))
frame <- as.data.frame(rep(list(x), 60))
whole <- system.time(oscillator(frame, 20, threads = 1))[["elapsed"]]
# A machine too busy to deliver the signal in time gets another try; a late signal lands in the
# wait after.
for (attempt in 1:3) {
  system(sprintf("sleep %.3f; kill -INT %d", whole / 4, Sys.getpid()), wait = FALSE)
  started <- Sys.time()
  outcome <- tryCatch({ oscillator(frame, 20, threads = 1); "finished" },
                      interrupt = function(condition) "interrupted")
  took <- as.double(Sys.time() - started, units = "secs") / whole
  if (outcome == "interrupted") break
  tryCatch(Sys.sleep(2), interrupt = function(condition) NULL)
}
cat(outcome, took, "\n")
', script)
  output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  fields <- strsplit(tail(output, 1), " ")[[1]]
  expect_identical(fields[1], "interrupted")
  # Stopped well before the whole call's time, not after it.
  expect_lt(as.double(fields[2]), 0.75)
})
