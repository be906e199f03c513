#!/usr/bin/env bash
# Rewrites the seed corpora in fuzz/corpus: the fixture writers' files through the
# fuzz_make_corpus program, and the zip seeds with `zip`.
# Usage: fuzz/make_corpus.sh <fuzz build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/make_corpus.sh <fuzz build folder>}
cmake --build "$build" --target fuzz_make_corpus
corpus=fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus/zip"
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
