#!/usr/bin/env bash
# Runs one fuzz target for a while on its working corpus, seeding the corpus first when it is empty.
# Usage: run_fuzzer.sh FUZZER_BINARY NAME SECONDS CORPUS_ROOT
# The corpus is CORPUS_ROOT/NAME; seeds come from fuzz/seeds/NAME.sh (or NAME_fuzzer.sh), which takes
# the folder to fill as its argument; crashes land in
# CORPUS_ROOT/NAME-artifacts/, to be turned into reproducer tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$1 name=$2 seconds=$3 root=$4
corpus=$root/$name
artifacts=$root/$name-artifacts
mkdir -p "$corpus" "$artifacts"
if [ -z "$(ls -A "$corpus")" ]; then
  for seeds in "$here/seeds/$name.sh" "$here/seeds/${name}_fuzzer.sh"; do
    if [ -f "$seeds" ]; then bash "$seeds" "$corpus"; break; fi
  done
fi
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
