#!/usr/bin/env bash
# Runs the README's two commands in a brand-new minimal Debian 12 root, as a new user's machine would
# have them: nothing installed but apt and git, the project cloned from its committed HEAD. A package
# that the project's set-up forgets fails here, even where this machine's own run passes.
#   1. scripts/run.sh without a display: sets up and builds the program, then must refuse to start.
#   2. scripts/test.sh: sets up the rest and runs the whole suite.
#   3. scripts/run.sh once more: it must keep the tests that the suite's build configured.
# Needs root (or sudo) for the root's mounts; the root lives under TMPDIR and is removed afterwards,
# also when a step fails. KEEP=1 keeps it for a look. Usage: scripts/fresh-machine-test.sh
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
source "$project/scripts/fresh-root.sh"
fresh_root_as_root "$@"
work=$fresh_work

step "making a minimal Debian 12 root"
make_fresh_root machine "$project"
root=$fresh_root

step "scripts/run.sh, without a display"
set +e
in_root "$root" "scripts/run.sh" > "$work/run.log" 2>&1
status=$?
set -e
if [ "$status" -ne 1 ] || ! grep -q "no X display" "$work/run.log" || [ ! -x "$root/src/build/app/reelsmith" ]; then
  tail -n 40 "$work/run.log"
  echo "fresh-machine-test: scripts/run.sh exited $status; it should build the program and refuse to start without a display" >&2
  exit 1
fi

step "scripts/test.sh"
set +e
in_root "$root" "scripts/test.sh" > "$work/test.log" 2>&1
status=$?
set -e
tail -n 40 "$work/test.log"
step "scripts/test.sh exited $status"
[ "$status" -eq 0 ] || exit "$status"

# The program's own run after the suite's keeps the build folder's tests, which a later build then builds.
step "scripts/run.sh again, after scripts/test.sh"
in_root "$root" "scripts/run.sh" > "$work/rerun.log" 2>&1 || true
if ! grep -qx 'REELSMITH_TESTS:BOOL=ON' "$root/src/build/CMakeCache.txt"; then
  tail -n 20 "$work/rerun.log"
  echo "fresh-machine-test: scripts/run.sh turned the tests of build/ off" >&2
  exit 1
fi
