#!/bin/bash
# Runs the speed benchmarks side by side from a Release build with benchmarks, e.g.
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BENCH=ON -DKESTRUNE_TESTS=OFF
#   cmake --build build/bench && bench/run.sh build/bench
# Installs the unpacking tools the zip reads are compared with, prints the medians of three
# repetitions, then the whole-process peak of runs that read the 200 MiB entry, or the 3,900
# small entries, in 4 KiB chunks and nothing else. The machine should be otherwise idle.
set -e
source "$(dirname "$0")/../scripts/deps.sh"
kestrune_install_deps "${KESTRUNE_BENCH_PACKAGES[@]}"
build=${1:-build/bench}
args=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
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
for archive in big many; do
    /usr/bin/time -f "zip_chunks_4k/$archive alone: peak resident %M kB" \
        "$build/bench/resources/zip_bench" --benchmark_filter=zip_chunks_4k/$archive > /dev/null
done
uptime
