#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Reelsmith and runs the whole test suite under a virtual display:
# once as users get it, once more with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets, and
# its tests of code that runs on several threads once more with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

# Toolkits write preference files under HOME: every run gets a fresh one.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# run_suite BUILD_DIR [CTEST ARGS...]
run_suite() {
  HOME=$home xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$1" --output-on-failure -j "$(nproc)" "${@:2}"
}

scripts/build.sh build -DREELSMITH_TESTS=ON
run_suite build

CC=clang CXX=clang++ scripts/build.sh build-sanitize -DREELSMITH_SANITIZE=ON -DREELSMITH_FUZZ=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-sanitize

# Only the targets of the tests labelled "threads" are built: the rest would double the time for nothing.
TARGET=thread_tests CC=clang CXX=clang++ scripts/build.sh build-tsan -DREELSMITH_SANITIZE_THREADS=ON
export TSAN_OPTIONS=halt_on_error=1:suppressions=$PWD/tests/sanitizers/tsan.supp
run_suite build-tsan -L threads
