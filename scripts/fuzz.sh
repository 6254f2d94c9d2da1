#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${LUMORA_FUZZ_SECONDS:-20}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumora-ccache}"
export CCACHE_BASEDIR="$PWD"
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || exit 0
[ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "${LUMORA_JOBS:-$(nproc)}"
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  dict=()
  [ -f "fuzz/${name#fuzz_}.dict" ] && dict=(-dict="fuzz/${name#fuzz_}.dict")
  [ -f fuzz/json.dict ] && [ ${#dict[@]} -eq 0 ] && dict=(-dict=fuzz/json.dict)
  echo "fuzz: $name for ${secs}s"
  if ! "build-fuzz/$name" -max_total_time="$secs" -print_final_stats=0 "${dict[@]}" "$work" \
       >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz target $name failed" >&2
    exit 1
  fi
  rm -rf "$work" "$work.log"
done
