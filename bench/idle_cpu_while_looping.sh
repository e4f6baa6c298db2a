#!/usr/bin/env bash
# Benchmark, not a test: how much processor time Reelsmith uses while its corner animation loops and
# nothing else happens. Prints the program's CPU share over the measured interval and its memory.
# Usage: idle_cpu_while_looping.sh [PROGRAM] [SECONDS]   (runs itself under xvfb-run when no display)
set -euo pipefail
program=$(realpath "${1:-build/app/reelsmith}")
seconds=${2:-10}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program" "$seconds"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME=$home "$program" &
pid=$!
window=$(xdotool search --all --sync --onlyvisible --pid "$pid" --name "Reelsmith" | head -1)
sleep 1  # let start-up settle before measuring

# utime and stime are fields 14 and 15 of /proc/PID/stat (after the command name in parentheses).
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }

# The animation must really be playing: count distinct pictures of the window over one second.
pictures=$(for i in $(seq 10); do import -window "$window" rgb:- | md5sum; sleep 0.1; done | sort -u | wc -l)

start=$(cpu_ticks)
start_time=$(date +%s.%N)
sleep "$seconds"
end=$(cpu_ticks)
end_time=$(date +%s.%N)
hz=$(getconf CLK_TCK)
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")

awk -v t0="$start" -v t1="$end" -v s0="$start_time" -v s1="$end_time" -v hz="$hz" -v rss="$rss" \
    -v pictures="$pictures" 'BEGIN {
  wall = s1 - s0
  cpu = (t1 - t0) / hz
  printf "distinct window pictures in 1 s: %d (the animation is %s)\n", pictures, (pictures > 1 ? "playing" : "NOT playing")
  printf "processor time while looping: %.2f s in %.1f s of wall time = %.2f %% of one core\n", cpu, wall, 100 * cpu / wall
  printf "resident memory: %.1f MB\n", rss / 1024
}'
