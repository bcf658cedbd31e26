library(testthat)
library(kestrafin)

test_check("kestrafin")
