#!/usr/bin/env bash
# Runs one fuzz target for a while on its working corpus, seeding the corpus first when it is empty.
# Usage: run_fuzzer.sh FUZZER_BINARY NAME SECONDS CORPUS_ROOT
# The corpus is CORPUS_ROOT/NAME; seeds come from fuzz/seeds/NAME.sh (or NAME_fuzzer.sh), which takes
# the folder to fill as its argument. A crash, leak, time-out or memory blow-up lands in
# CORPUS_ROOT/NAME-artifacts/ and is kept as fuzz/reproducers/NAME/fuzzed-DATE-WHAT, which the tests
# then replay (commit it with the mend, and a line in fuzz/reproducers/NAME.outcomes that says what the
# mended reader makes of it: the tests assert that outcome).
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
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" || status=$?
for found in "$artifacts"/*; do
  [ -f "$found" ] && [ "$found" -nt "$stamp" ] || continue
  mkdir -p "$here/reproducers/$name"
  kept=$here/reproducers/$name/fuzzed-$(date -u +%Y%m%d)-$(basename "$found")
  cp "$found" "$kept"
  echo "run_fuzzer: kept $(basename "$found") as fuzz/reproducers/$name/$(basename "$kept");" \
       "say what the mended reader makes of it in fuzz/reproducers/$name.outcomes" >&2
done
exit "$status"
