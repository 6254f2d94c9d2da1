#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14, then runs each one: its corpus (fuzz/corpus/NAME)
# in full, then fuzzing from that corpus for a bounded time. Targets run side by side, one per
# core.
#   scripts/fuzz.sh               the test suite's smoke: LUMORA_FUZZ_SECONDS (default 3) each
#   scripts/fuzz.sh --long        300 seconds each (LUMORA_FUZZ_SECONDS overrides)
#   scripts/fuzz.sh --build-only  only builds
# A crash prints the target's log and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-smoke}"
case "$mode" in
  smoke) secs="${LUMORA_FUZZ_SECONDS:-3}" ;;
  --long) secs="${LUMORA_FUZZ_SECONDS:-300}" ;;
  --build-only) secs=0 ;;
  *) echo "usage: scripts/fuzz.sh [--long|--build-only]" >&2; exit 2 ;;
esac
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumora-ccache}"
export CCACHE_BASEDIR="$PWD"
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || exit 0
[ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "${LUMORA_JOBS:-$(nproc)}"
[ "$mode" = --build-only ] && exit 0

run_target() {
  local name="$1" secs="$2" corpus work dict=() status=0
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  [ -f "fuzz/${name#fuzz_}.dict" ] && dict=(-dict="fuzz/${name#fuzz_}.dict")
  [ -f fuzz/json.dict ] && [ ${#dict[@]} -eq 0 ] && dict=(-dict=fuzz/json.dict)
  {
    # Every input of the corpus, then new ones for the time given.
    "build-fuzz/$name" -runs=0 "${dict[@]}" "$work" &&
    "build-fuzz/$name" -max_total_time="$secs" -print_final_stats=0 "${dict[@]}" "$work"
  } >"$work.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work.log"
    echo "fuzz target $name failed" >&2
  else
    echo "fuzz: $name: corpus and ${secs}s passed"
  fi
  rm -rf "$work" "$work.log"
  return "$status"
}
export -f run_target

ls fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//' |
  xargs -P "${LUMORA_JOBS:-$(nproc)}" -I{} bash -c 'run_target "$1" "$2"' _ {} "$secs"
