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
printf 'function f(a, b, c) local k, v = string.match("key = value", "(%%w+)%%s*=%%s*(%%w+)") local t = {} for w in ("a b c"):gmatch("%%a") do t[#t + 1] = w end return string.find(c, "%%f[%%a]%%a+", 1), string.gsub("f(x(y))", "%%b()", {["(x(y))"] = "!"}), string.gsub(k, "(.)", "%%1%%0"), ("x"):find(".", 1, true) end\n' \
    >"$corpus/script/patterns"

# Library functions that charge their work to the budget, and a loop that spends it.
cat >"$corpus/script/charged" <<'EOF'
function f(a, b, c) local t = {} for i = 1, 100 do t[i] = tostring(i) end table.sort(t) table.sort(t, function(x, y) return x > y end) table.insert(t, 1, 'x') table.remove(t) table.remove(t, 1) print(table.concat(t, ','), a, b) local s = string.rep('ab', 1000, '-') return s:upper():byte(1, 10), select('#', table.unpack(t, 1, 5)), os.date('%c'), load('return 1')(), collectgarbage('count'), tonumber('12'), rawequal(s, s), table.maxn(t) end
EOF
cat >"$corpus/script/runaway" <<'EOF'
function f() local s = ('x'):rep(4096) while true do s = s .. 'y' local u = s:upper() == s end end
EOF

# The mission targets: our sample mission's layout and script.
mkdir -p "$corpus/mission_objects" "$corpus/mission_script"
for mission in data/archives/missions/*/; do
    cp "$mission/objects.xml" "$corpus/mission_objects/$(basename "$mission").xml"
    cp "$mission/script.lua" "$corpus/mission_script/$(basename "$mission").lua"
done
# Timers, captions, radio lines, zone toggles and paths on a frame's budget, one callback
# spending it.
cat >"$corpus/mission_script/budget.lua" <<'EOF'
function init() setup_radio('hq', 'HQ', 'green') for i = 1, 10 do start_timer('t' .. i, 0, 'h') setup_timer('t' .. i, 'caption ' .. i) add_radio('hq', 'line ' .. i) end end
function h(n) set_active('z', false) set_active('z') set_active('y') set_path('a', 'p') set_path('a', 'e') start_timer(n, 1, 'h') print(n, get_height('a'), get_pos('p', 3).x) if n == 't3' then while true do end end end
EOF

# The pattern target: operation, number, then subject, pattern and replacement cut at 0xff.
mkdir -p "$corpus/script_patterns"
printf '\000\001hello world\377o w\377' >"$corpus/script_patterns/find"
printf '\001\376a.b.c\377.\377' >"$corpus/script_patterns/find_plain"
printf '\002\001key = value\377(%%w+)%%s*=%%s*(%%w+)\377' >"$corpus/script_patterns/match"
printf '\003\000THE (quick) fox\377%%f[%%a](%%a)()\377' >"$corpus/script_patterns/gmatch"
printf '\004\003f(a(b)) [x] abc\377(%%b())%%s*\377<%%1|%%0|%%%%>' >"$corpus/script_patterns/gsub"
printf '\006\000abab cdcd\377((%%a)%%a)%%1\377' >"$corpus/script_patterns/gsub_function"
printf '\007\000a b 1\377%%w\377z' >"$corpus/script_patterns/gsub_table"
printf '\002\000]^-x\377[]^%%-]+$\377' >"$corpus/script_patterns/sets"

rm -f fuzz/findings/*/seed-*
for seed in "$corpus"/*/*; do
    target=$(basename "$(dirname "$seed")")
    if ! "$build/fuzz/fuzz_$target" "$seed" >"$work/run.log" 2>&1; then
        mkdir -p "fuzz/findings/$target"
        mv "$seed" "fuzz/findings/$target/seed-$(basename "$seed")"
        echo "fails today, kept as a finding: fuzz/findings/$target/seed-$(basename "$seed")"
    fi
done
