#!/usr/bin/env bash
# A scale change and a resize of the output, from the compositor's command to the client's frame,
# for Beamlet in software and, where GTK 3 and gtk-layer-shell are installed (libgtk-3-dev,
# libgtk-layer-shell-dev), the same screen in GTK, all in one run on headless sway; the medians
# and Beamlet's ratios come last. Usage: bench/scale_change.sh [BUILD [BENCHMARK FLAGS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
(( $# )) && shift
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=OFF >/dev/null
fi
targets=(scale_change_bench beamlet)
pkg-config --exists gtk+-3.0 gtk-layer-shell-0 && targets+=(gtk_peer)
cmake --build "$build" --target "${targets[@]}" >/dev/null
eval "$(scripts/rig up)"
trap 'scripts/rig down "$TOVIK_RIG_DIR"' EXIT
"$build/bench/scale_change_bench" --benchmark_counters_tabular=true "$@"
