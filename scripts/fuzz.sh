#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each (or the one named) for a while,
# keeping the growing corpus in fuzz/corpus-work/<name>/ and any crash in fuzz/corpus-work/<name>-artifacts/.
# Usage: scripts/fuzz.sh [NAME] [SECONDS]    (NAME as in fuzz/NAME_fuzzer.cpp; SECONDS defaults to 600)
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-}
seconds=${2:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DREELSMITH_FUZZ=ON >/dev/null
targets=()
for source in fuzz/*_fuzzer.cpp; do
  target=$(basename "$source" .cpp)
  if [ -z "$name" ] || [ "$target" = "${name}_fuzzer" ]; then targets+=("$target"); fi
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target named $name" >&2; exit 1; }
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
for target in "${targets[@]}"; do
  fuzz/run_fuzzer.sh "build-fuzz/fuzz/$target" "${target%_fuzzer}" "$seconds" fuzz/corpus-work
done
