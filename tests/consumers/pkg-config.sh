#!/bin/sh
# Builds the consumers as a user without CMake does, with a plain compiler command and the flags
# pkg-config gives for the install at PREFIX, and runs them with the install's library folder on
# the loader's path.
# Usage: sh pkg-config.sh PREFIX LIBDIR WORK   (LIBDIR relative to PREFIX; WORK is emptied)
set -eu
prefix=$1
libdir=$prefix/$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
CC=${CC:-cc}
CXX=${CXX:-c++}

export PKG_CONFIG_PATH="$libdir/pkgconfig"
rm -rf "$work"
mkdir -p "$work"

pkg-config --print-errors --exists 'kestrafin >= 1.0' 'kestrafin-stream >= 1.0' 'kestrafin-batch >= 1.0'
version=$(pkg-config --modversion kestrafin)

# shellcheck disable=SC2046 # pkg-config's output is meant to be split into words
"$CC" -std=c99 -Wall -Wextra -Werror -pedantic -I"$here" "$here/consumer.c" \
  $(pkg-config --cflags --libs kestrafin) -o "$work/c_consumer"
# shellcheck disable=SC2046
"$CC" -std=c99 -Wall -Wextra -Werror -pedantic -I"$here" "$here/dlopen_host.c" \
  $(pkg-config --cflags kestrafin) -ldl -o "$work/dlopen_host"
# shellcheck disable=SC2046
"$CXX" -std=c++17 -Wall -Wextra -Werror -pedantic -I"$here" \
  -DKESTRAFIN_CONSUMER_EXPECTED_VERSION="\"$version\"" "$here/consumer.cpp" \
  $(pkg-config --cflags --libs kestrafin kestrafin-batch) -o "$work/cxx_consumer"

export LD_LIBRARY_PATH="$libdir"
"$work/c_consumer"
"$work/dlopen_host"
"$work/cxx_consumer"
