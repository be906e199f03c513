#!/usr/bin/env bash
# Rewrites the seed corpora in fuzz/corpus: the files of the fuzz_make_corpus program, the
# zip archives and the zip location pack made with `zip`, the image tools' pictures of the
# image reader tests, and the program's own joystick bindings. Each seed is then run once
# through its target: a seed that fails today is a finding, kept as fuzz/findings/<target>/
# seed-<name> instead, so that the corpora stay a clean run (scripts/test runs them).
# Usage: fuzz/make_corpus.sh <fuzz build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/make_corpus.sh <fuzz build folder>}
cmake --build "$build" --target fuzz_make_corpus kestrune_fuzzers
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus/zip" "$corpus/location"
"$build/fuzz/fuzz_make_corpus" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/sub"
printf 'stored text\n' >"$work/src/a.txt"
seq 1 200 >"$work/src/sub/numbers.txt"
printf '' >"$work/src/empty"
(cd "$work/src" && zip -q -X -0 "$work/stored.zip" a.txt empty)
(cd "$work/src" && zip -q -X -9 "$work/deflated.zip" a.txt sub/numbers.txt)
(cd "$work/src" && zip -q -X -r "$work/folders.zip" .)
cp "$work"/*.zip "$corpus/zip/"

# A location pack as a zip: the target reads an input without its file separator as one.
mkdir -p "$work/pack"
printf "<location><tiles quad_size='64' quad_frags='2' subfrags='2'/><heightmap format='byte' scale='2'/></location>" \
    >"$work/pack/info.xml"
head -c 256 /dev/zero >"$work/pack/height_offsets.bin"
seq 1 60 | tr -d '\n' | head -c 150 >"$work/pack/heights.bin"
(cd "$work/pack" && zip -q -X -9 "$work/pack.zip" info.xml height_offsets.bin heights.bin)
cp "$work/pack.zip" "$corpus/location/zip_pack"

images=tests/engine/formats/data
cp "$images"/*.dds "$corpus/dds/"
cp "$images"/*.tga "$corpus/tga/"
cp data/joystick.xml "$corpus/joystick/"

# The game's own tables, and a few scripts that use the natives of the script target.
for table in difficulty objects aircrafts; do
    mkdir -p "$corpus/$table"
    cp "data/$table.xml" "$corpus/$table/"
done
mkdir -p "$corpus/script"
printf 'function f(a, b, c) local v = native_read(c, {x = a, y = b}) return v.x end\n' >"$corpus/script/natives"
printf 'function f() local s, p = native_lists() for i, v in ipairs(p) do s[i] = v.id .. v.name end end\n' \
    >"$corpus/script/lists"
printf 'local t = {} function f(...) t[#t + 1] = select("#", ...) if #t > 1 then error(t) end end\n' >"$corpus/script/error"
printf 'function f() return pcall(load, "return 1", "c", "t") end\n' >"$corpus/script/load"
printf 'function f() local c = coroutine.wrap(function(x) while true do x = coroutine.yield(x + 1) end end) c(1) c(2) end\n' \
    >"$corpus/script/coroutine"
printf 'function f() return string.format("%%5.2f %%s", 1.5, os.date("%%Y")), string.rep("ab", 3, ","), bit32.band(6, 3) end\n' \
    >"$corpus/script/libraries"

rm -f fuzz/findings/*/seed-*
for seed in "$corpus"/*/*; do
    target=$(basename "$(dirname "$seed")")
    if ! "$build/fuzz/fuzz_$target" "$seed" >"$work/run.log" 2>&1; then
        mkdir -p "fuzz/findings/$target"
        mv "$seed" "fuzz/findings/$target/seed-$(basename "$seed")"
        echo "fails today, kept as a finding: fuzz/findings/$target/seed-$(basename "$seed")"
    fi
done
