#!/bin/bash
# Runs the speed benchmarks side by side from a Release build with benchmarks, e.g.
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DKESTRUNE_TESTS=OFF
#   cmake --build build/bench && bench/run.sh build/bench
# Installs the tools the benchmarks are compared with, prints the medians of three
# repetitions, then: the HCA decode beside another single-threaded decoder in interleaved
# pairs; the world update per body at four times the bodies over four times the area against
# 1x, measured three ways (one process, interleaved repetitions, separate processes); the
# whole-process peak of runs that read the 200 MiB entry, or the 3,900 small entries, in
# 4 KiB chunks and nothing else. Ratios are taken within the run, so that a busy machine
# slows both sides alike; the machine should still be as idle as it can be. (The menu's frame
# rate and CPU share are measured in the real program by bench/menu_frames.sh.)
set -e
source "$(dirname "$0")/../scripts/deps.sh"
kestrune_install_deps "${KESTRUNE_BENCH_PACKAGES[@]}"
build=${1:-build/bench}
pairs=${KESTRUNE_BENCH_PAIRS:-7}
args=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# A named column (e.g. "per_body") of the rows of a CSV report whose name matches a pattern
# (the game's log lines on the same output are passed over).
column() {
    awk -F, -v name="$1" -v pattern="$2" '/^name,/ {for (i = 1; i <= NF; ++i) if ($i == "\"" name "\"" || $i == name) col = i; next}
        col && $1 ~ pattern {print $col}'
}
per_body() { column per_body "$1"; }

uptime
"$build/bench/resources/zip_bench" "${args[@]}" | grep -E "median|^Benchmark|^---"
"$build/bench/containers/dpl_bench" "${args[@]}" | grep -E "median"
"$build/bench/phys/phys_bench" "${args[@]}" | grep -E "median"
"$build/bench/sound/hca_bench" "${args[@]}" | grep -E "median"
"$build/bench/game/game_bench" "${args[@]}" 2>/dev/null | grep -E "median"
# Hostile mission scripts: one run each (the counters hold the start, the frame and the memory).
"$build/bench/game/script_bench" 2>/dev/null | grep -E "^[a-z_]+/iterations"
# Needs OpenGL: under Xvfb when there is no display.
gl=(); [ -n "${DISPLAY:-}" ] || gl=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
"${gl[@]}" "$build/bench/renderer/scene_bench" "${args[@]}" 2>/dev/null | grep -E "median"
# A minute of game time per client count, real time: run once.
"$build/bench/net/net_bench" 2>/dev/null | grep -E "^server_with_clients"

# HCA: the benchmark's 60-second stereo stream decoded three times over on one core by each
# decoder in turn, CPU time of the decoding as each measures it (ours: the decode loop; the
# other: its own -benchmark figure, which covers reading, decoding and discarding the PCM).
decoder="$build/bench/sound/hca_file_decode"
"$decoder" write "$work/stream.hca"
for _ in $(seq "$pairs"); do
    "$decoder" decode "$work/stream.hca" 3 | sed -E 's/.*cpu=([0-9.]+)s.*/ours \1/'
    ffmpeg -nostdin -hide_banner -threads 1 -benchmark -stream_loop 2 -i "$work/stream.hca" -f null - 2>&1 |
        sed -nE 's/.*utime=([0-9.]+)s stime=([0-9.]+)s.*/other \1 \2/p'
done > "$work/hca"
ours=$(awk '$1 == "ours" {print $2}' "$work/hca" | median)
other=$(awk '$1 == "other" {print $2 + $3}' "$work/hca" | median)
ratio=$(awk '$1 == "ours" {o[++a] = $2} $1 == "other" {t[++b] = $2 + $3} END {for (i = 1; i <= a; ++i) print o[i] / t[i]}' "$work/hca" | median)
printf "hca 60 s stereo x3, %s pairs: ours %.3f s, other (ffmpeg) %.3f s CPU; ours / other: median of pairs %.2f\n" \
    "$pairs" "$ours" "$other" "$ratio"
# Instructions do not depend on the load: one playback is the difference of two runs.
if command -v valgrind > /dev/null; then
    count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$decoder" decode "$work/stream.hca" "$1" 2>&1 |
        sed -nE 's/.*Collected : ([0-9]+).*/\1/p'; }
    echo "hca 60 s stereo: $(( $(count 2) - $(count 1) )) instructions per playback (ours)"
fi

# World update per body, 4x the bodies over 4x the area against 1x; each run is two whole scenes.
one="world_update/scale:1/half_km:50/iterations:200"
four="world_update/scale:4/half_km:100/iterations:200"
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b / a}'; }
# (The report in CSV holds one kind of benchmark: the match has other counters.)
for order in false true; do
    "$build/bench/game/game_bench" --benchmark_filter="^($one|$four)\$" --benchmark_repetitions="$pairs" \
        --benchmark_enable_random_interleaving=$order --benchmark_format=csv 2>/dev/null > "$work/world.csv"
    a=$(per_body "^\"?$one\"?$" < "$work/world.csv" | median); b=$(per_body "^\"?$four\"?$" < "$work/world.csv" | median)
    [ $order = false ] && how="one process, each size's repetitions in a row" || how="one process, repetitions interleaved"
    echo "world per body 4x / 1x, $how ($pairs each): $(ratio_of "$a" "$b")"
done
for _ in $(seq "$pairs"); do
    for size in "$one" "$four"; do
        "$build/bench/game/game_bench" --benchmark_filter="^$size\$" --benchmark_format=csv 2>/dev/null > "$work/run.csv"
        echo "$size $(per_body "^\"?$size\"?$" < "$work/run.csv") $(column faults "^\"?$size\"?$" < "$work/run.csv")"
    done
done > "$work/separate"
a=$(awk -v s="$one" '$1 == s {print $2}' "$work/separate" | median); b=$(awk -v s="$four" '$1 == s {print $2}' "$work/separate" | median)
echo "world per body 4x / 1x, separate processes ($pairs each): $(ratio_of "$a" "$b")"
# A fresh process's first scene takes memory the system has not handed it before; what that
# costs depends on the machine.
fa=$(awk -v s="$one" '$1 == s {print $3}' "$work/separate" | median); fb=$(awk -v s="$four" '$1 == s {print $3}' "$work/separate" | median)
echo "world page faults per timed update, separate processes: 1x $fa, 4x $fb"

for archive in big many; do
    /usr/bin/time -f "zip_chunks_4k/$archive alone: peak resident %M kB" \
        "$build/bench/resources/zip_bench" --benchmark_filter=zip_chunks_4k/$archive > /dev/null
done
uptime
