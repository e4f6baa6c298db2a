# Sourced by the scripts that prove the project on brand-new machines (fresh-machine-test.sh,
# package-test.sh): minimal Debian 12 roots made with mmdebstrap (installed when missing) in a folder
# under TMPDIR, with nothing installed but apt and git, and a clean environment to run commands in, as a
# new user's shell would have: no display, nothing of this machine's. The roots are removed when the
# script ends, also when a step fails; KEEP=1 keeps them for a look. Needs root: call
# `fresh_root_as_root "$@"` first, which runs the script again through sudo when it is not root.

fresh_root_as_root() {
  if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=TMPDIR,KEEP "$0" "$@"; fi
  if ! command -v mmdebstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
  fi
  fresh_work=$(mktemp -d "${TMPDIR:-/tmp}/reelsmith-fresh.XXXXXX")
  trap fresh_root_cleanup EXIT
}

fresh_root_cleanup() {
  local root mount
  for root in "$fresh_work"/*/; do
    for mount in proc sys dev; do
      if mountpoint -q "$root$mount"; then umount -R -l "$root$mount"; fi
    done
  done
  if [ "${KEEP:-0}" = 1 ]; then echo "fresh root kept in $fresh_work"; else rm -rf "$fresh_work"; fi
}

step() { echo "$(basename "$0" .sh): $* ($(date -u +%H:%M:%S))"; }

# make_fresh_root NAME [PROJECT]: the root's path in fresh_root, with PROJECT's committed HEAD cloned
# into /src when given.
make_fresh_root() {
  fresh_root=$fresh_work/$1
  mmdebstrap --quiet --variant=apt --include=git,ca-certificates bookworm "$fresh_root" >/dev/null
  if [ -n "${2:-}" ]; then git clone --quiet "$2" "$fresh_root/src"; fi
  cp /etc/resolv.conf "$fresh_root/etc/resolv.conf" 2>/dev/null || true
  mount -t proc proc "$fresh_root/proc"
  mount --rbind /sys "$fresh_root/sys"
  mount --rbind /dev "$fresh_root/dev"
}

# in_root ROOT COMMAND: runs COMMAND with bash in ROOT's /src (or / when nothing was cloned).
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /src 2>/dev/null || cd /; $2"
}
