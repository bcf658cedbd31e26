# A long call ends at R's interrupt (Ctrl-C), checked between the library's tasks.

test_that("an interrupt stops a long call of many columns", {
  script <- tempfile(fileext = ".R")
  writeLines('
library(kestrafin)
x <- 100 + cumsum(sin(seq_len(1e6)))
frame <- as.data.frame(rep(list(x), 60))
whole <- system.time(oscillator(frame, 20, threads = 1))[["elapsed"]]
# The calls follow one another until the signal comes, however late a busy machine sends it; the
# moment it is sent is written down first, so that the time it takes to stop the call is measured
# from there. The whole command runs in the background: system() ignores SIGINT until the shell it
# starts returns, and a signal sent before then would be lost.
stamp <- tempfile()
system(sprintf("(sleep 0.5; date +%%s.%%N > %s; kill -INT %d)", stamp, Sys.getpid()), wait = FALSE)
deadline <- Sys.time() + 30
outcome <- tryCatch({
  repeat {
    oscillator(frame, 20, threads = 1)
    if (Sys.time() > deadline) break
  }
  "finished"
}, interrupt = function(condition) "interrupted")
ended <- as.double(Sys.time())
cat(outcome, (ended - as.double(readLines(stamp))) / whole, "\n")
', script)
  output <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  fields <- strsplit(tail(output, 1), " ")[[1]]
  expect_identical(fields[1], "interrupted")
  # Stopped within a few of the call's tasks of the signal, not at the end of the call.
  expect_lt(as.double(fields[2]), 0.3)
})
