#!/bin/bash
# The menu's frame rate and CPU share in the real program: installs the program of a build
# beside our data in a temporary folder, starts it in a virtual display (Xvfb, no vsync) on
# the synthetic served folder, lets the menu settle, then counts the frames it presents
# (through a preloaded counter of buffer swaps) and the CPU time it takes over a window.
#   bench/menu_frames.sh [build] [seconds]     (a Release build with benchmarks, as run.sh's)
# Prints: frames per second, and CPU time as a share of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
seconds=${2:-10}
for f in app/kestrune bench/app/libswap_counter.so bench/app/bench_write_synthetic_served; do
    [ -e "$build/$f" ] || { echo "menu_frames: $build/$f is missing; build the program and the bench targets" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/program" "$work/config"
cp "$build/app/kestrune" "$work/program/"
tar -C data --exclude=./archives --exclude=./CMakeLists.txt -cf - . | tar -C "$work/program" -xf -
for kind in missions campaigns; do
    if [ -d "$build/app/$kind" ]; then cp -r "$build/app/$kind" "$work/program/"; fi
done
"$build/bench/app/bench_write_synthetic_served" "$work/served" > /dev/null
printf 'dvta_path=%s/served/\ndpl_keys=%s/served/dpl_keys.bin\n' "$work" "$work" > "$work/config/.kestrune.cfg"

# A display of its own; Xvfb names the free number it took.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

DISPLAY=$display APPDATA="$work/config" KESTRUNE_SWAP_LOG="$work/swaps" \
    LD_PRELOAD="$(realpath "$build/bench/app/libswap_counter.so")" "$work/program/kestrune" > "$work/log" 2>&1 &
program=$!
pids+=($program)

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$program/stat"; }
last_frame() { tail -n1 "$work/swaps" 2>/dev/null || echo "0 0"; }
sleep 3 # start-up and the first menu frames
[ -e "/proc/$program" ] || { echo "menu_frames: the program ended; its log:" >&2; cat "$work/log" >&2; exit 1; }
read -r f0 t0 < <(last_frame); c0=$(cpu)
sleep "$seconds"
read -r f1 t1 < <(last_frame); c1=$(cpu)
awk -v f="$((f1 - f0))" -v ms="$((t1 - t0))" -v c="$((c1 - c0))" -v hz="$ticks" -v s="$seconds" 'BEGIN {
    if (ms <= 0) { print "menu: no frames presented"; exit 1 }
    printf "menu: %.1f frames per second, %.2f of one core\n", f * 1000 / ms, c / hz / s
}'
