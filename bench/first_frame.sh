#!/usr/bin/env bash
# Exec-to-first-frame and resident memory of Beamlet (software and GLES) next to the minimal
# shared-memory client (also after rendering the theme's two logos) and, where GTK 3 and gtk-layer-shell are installed (libgtk-3-dev,
# libgtk-layer-shell-dev), the same screen in GTK, all in one run on headless sway; the medians
# and Beamlet's ratios come last. Usage: bench/first_frame.sh [BUILD [BENCHMARK FLAGS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
(( $# )) && shift
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=OFF >/dev/null
fi
targets=(first_frame_bench shm_floor_client shm_floor_logos_client beamlet)
pkg-config --exists gtk+-3.0 gtk-layer-shell-0 && targets+=(gtk_peer)
cmake --build "$build" --target "${targets[@]}" >/dev/null
eval "$(scripts/rig up)"
trap 'scripts/rig down "$TOVIK_RIG_DIR"' EXIT
"$build/bench/first_frame_bench" --benchmark_counters_tabular=true "$@"
