#!/usr/bin/env bash
# Exec-to-first-frame and resident memory of Beamlet (software and GLES) next to the minimal
# shared-memory client, on headless sway. Usage: bench/first_frame.sh [BUILD [BENCHMARK FLAGS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
(( $# )) && shift
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target first_frame_bench shm_floor_client beamlet >/dev/null
eval "$(scripts/rig up)"
trap 'scripts/rig down "$TOVIK_RIG_DIR"' EXIT
"$build/bench/first_frame_bench" --benchmark_counters_tabular=true "$@"
