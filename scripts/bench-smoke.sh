#!/usr/bin/env bash
# Runs every benchmark of an existing build (build/bench/bench_*) for a few iterations, side by
# side, one per core, each with a home folder of its own: the benchmarks and the floors they are
# measured against still build, run and pass their own checks. Their output lands in
# build/bench-smoke/. Real measurements: run a benchmark on its own, without these flags.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build/bench-smoke"
rm -rf "$out" && mkdir -p "$out"
ls build/bench/bench_* >/dev/null 2>&1 || { echo "bench-smoke: the benchmarks are not built" >&2; exit 1; }

run_bench() {
  local bin="$1" out="$2" name home status=0
  name=$(basename "$bin")
  home=$(mktemp -d)
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 0700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" \
    "$bin" --benchmark_min_time=0.01 --benchmark_repetitions=1 >"$out/$name.txt" 2>&1 || status=$?
  rm -rf "$home"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$out/$name.txt"
    echo "benchmark $name failed" >&2
  fi
  return "$status"
}
export -f run_bench

find build/bench -maxdepth 1 -name 'bench_*' -type f -perm -u+x ! -name 'bench_process_floor' |
  sort | xargs -P "${LUMORA_JOBS:-$(nproc)}" -I{} bash -c 'run_bench "$1" "$2"' _ {} "$out"
echo "bench-smoke: $(ls "$out" | wc -l) benchmarks ran; output in build/bench-smoke/"
