#!/usr/bin/env bash
# Runs fuzz targets side by side for a fixed time each, with value profiles, and prints a
# table: target, executions, coverage (cov and ft of libFuzzer's last status line), and the
# findings (crash-, leak-, timeout- and oom- files written).
#
# Usage: fuzz/campaign.sh [-t seconds] [-j parallel] [-b fuzz build folder] [-o scratch folder] [target...]
#   -t  seconds per target (default 600)       -j  targets at a time (default 4)
#   -b  the fuzz build (default build/fuzz)    -o  where corpora, findings and logs go
#                                                  (default: a new folder under $TMPDIR)
#   targets: names as in fuzz/CMakeLists.txt (zip, qdf, ...); default all that are built.
# Each target starts from a copy of its seed corpus (fuzz/corpus/<name>); nothing is written
# into the repository. A target that stops at a finding is started again on its grown corpus
# until its time is up, so one shallow fault does not end its run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=4
build=build/fuzz
scratch=""
while getopts "t:j:b:o:" option; do
    case $option in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    o) scratch=$OPTARG ;;
    *) sed -n '2,14p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "$build"/fuzz/fuzz_*; do
        name=${binary##*/fuzz_}
        [ "$name" = make_corpus ] || [ ! -x "$binary" ] || targets+=("$name")
    done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz: build the kestrune_fuzzers target" >&2; exit 1; }
for name in "${targets[@]}"; do
    [ -x "$build/fuzz/fuzz_$name" ] || { echo "no fuzz target $build/fuzz/fuzz_$name" >&2; exit 1; }
done
if [ -z "$scratch" ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrune_campaign_XXXXXX")
fi
mkdir -p "$scratch"
echo "campaign: ${#targets[@]} targets, ${seconds} s each, $jobs at a time; files in $scratch" >&2

# One target: restarts after each finding until its time is spent (at most 50 starts).
run_target() {
    local name=$1 dir=$scratch/$1
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/findings"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$dir/corpus/"
    fi
    local end=$((SECONDS + seconds)) starts=0 execs=0 left
    : >"$dir/log"
    while left=$((end - SECONDS)) && [ "$left" -gt 0 ] && [ "$starts" -lt 50 ]; do
        starts=$((starts + 1))
        "$build/fuzz/fuzz_$name" -use_value_profile=1 -max_total_time="$left" -timeout=25 -print_final_stats=1 \
            -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/run.log" 2>&1 || true
        local ran
        ran=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/run.log" | tail -n 1)
        execs=$((execs + ${ran:-0}))
        cat "$dir/run.log" >>"$dir/log"
        local status
        status=$(grep -E '^#[0-9]+.*cov: ' "$dir/run.log" | tail -n 1 || true)
        [ -n "$status" ] && echo "$status" >"$dir/status"
    done
    rm -f "$dir/run.log"
    echo "$execs" >"$dir/execs"
    echo "$starts" >"$dir/starts"
}

running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$name" &
    running=$((running + 1))
done
wait

count() { find "$scratch/$1/findings" -maxdepth 1 -name "$2-*" | wc -l; }
printf '%-16s %12s %8s %8s %9s  %s\n' target execs cov ft findings "crash/leak/timeout/oom"
total=0
for name in "${targets[@]}"; do
    dir=$scratch/$name
    status=$(cat "$dir/status" 2>/dev/null || true)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$status")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
    crash=$(count "$name" crash) leak=$(count "$name" leak) timeout=$(count "$name" timeout) oom=$(count "$name" oom)
    found=$((crash + leak + timeout + oom))
    total=$((total + found))
    printf '%-16s %12s %8s %8s %9s  %s\n' "$name" "$(cat "$dir/execs")" "${cov:--}" "${ft:--}" "$found" \
        "$crash/$leak/$timeout/$oom"
done
echo "findings: $total (inputs under $scratch/<target>/findings, logs in $scratch/<target>/log)"
