#!/usr/bin/env bash
# Runs the README's two commands in a brand-new minimal Debian 12 root, as a new user's machine would
# have them: nothing installed but apt and git, the project cloned from its committed HEAD. A package
# that the project's set-up forgets fails here, even where this machine's own run passes.
#   1. scripts/run.sh without a display: sets up and builds the program, then must refuse to start.
#   2. scripts/test.sh: sets up the rest and runs the whole suite.
# Needs root (or sudo) for the root's mounts; the root lives under TMPDIR and is removed afterwards,
# also when a step fails. KEEP=1 keeps it for a look. Usage: scripts/fresh-machine-test.sh
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=TMPDIR,KEEP "$0" "$@"; fi

if ! command -v mmdebstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/reelsmith-fresh.XXXXXX")
root=$work/root
cleanup() {
  for mount in proc sys dev; do
    if mountpoint -q "$root/$mount"; then umount -R -l "$root/$mount"; fi
  done
  if [ "${KEEP:-0}" = 1 ]; then echo "fresh-machine-test: root kept in $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT

step() { echo "fresh-machine-test: $* ($(date -u +%H:%M:%S))"; }

step "making a minimal Debian 12 root"
mmdebstrap --quiet --variant=apt --include=git,ca-certificates bookworm "$root" >/dev/null
git clone --quiet "$project" "$root/src"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"

# A clean environment, as a new user's shell would have it: no display, nothing of this machine's.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /src && $1"
}

step "scripts/run.sh, without a display"
set +e
in_root "scripts/run.sh" > "$work/run.log" 2>&1
status=$?
set -e
if [ "$status" -ne 1 ] || ! grep -q "no X display" "$work/run.log" || [ ! -x "$root/src/build/app/reelsmith" ]; then
  tail -n 40 "$work/run.log"
  echo "fresh-machine-test: scripts/run.sh exited $status; it should build the program and refuse to start without a display" >&2
  exit 1
fi

step "scripts/test.sh"
set +e
in_root "scripts/test.sh" > "$work/test.log" 2>&1
status=$?
set -e
tail -n 40 "$work/test.log"
step "scripts/test.sh exited $status"
exit "$status"
