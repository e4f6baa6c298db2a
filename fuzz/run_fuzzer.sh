#!/usr/bin/env bash
# Runs one fuzz target for a while on its working corpus, seeding the corpus first when it is empty.
# Usage: run_fuzzer.sh FUZZER_BINARY NAME SECONDS CORPUS_ROOT
# The corpus is CORPUS_ROOT/NAME; seeds come from fuzz/seeds/NAME.sh; crashes land in
# CORPUS_ROOT/NAME-artifacts/, to be turned into reproducer tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$1 name=$2 seconds=$3 root=$4
corpus=$root/$name
artifacts=$root/$name-artifacts
mkdir -p "$corpus" "$artifacts"
if [ -z "$(ls -A "$corpus")" ] && [ -x "$here/seeds/$name.sh" ]; then
  "$here/seeds/$name.sh" "$corpus"
fi
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
