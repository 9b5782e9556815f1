#!/usr/bin/env bash
# Key to commit on headless sway: types into the test application's text edit with wtype, one
# key at a time with the screen idle before each, in the software back end and in the default
# one (OpenGL ES, on Mesa's llvmpipe where there is no GPU), and, where GTK 3 is installed, into
# a GTK 3 entry (bench/gtk_edit_peer), all in one run. From the stamps of each client's Wayland
# log (WAYLAND_DEBUG=client) bench/key_frames.py takes each key press's time to the commit of the
# frame that shows it, the toolkit's own build-and-paint time (from the last event read before
# that frame to its commit) and the damage the frames name; also the resident memory of the idle
# client before and after the typing, and the ratios to the GTK entry.
# Usage: bench/key_commit.sh [BUILD [KEYS [GAP_MS]]]; KEEP_LOG=1 keeps the Wayland logs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-bench}")
keys=${2:-60}
gap=${3:-150}
targets=(input_test_app virtual_pointer)
source bench/key_bench.sh
text=$(head -c "$keys" < <(yes abcdefghijklmnopqrstuvwxyz | tr -d '\n'))

measure_toolkit() {
  local label=$1 software=$2
  start_app TOVIK_FORCE_SOFTWARE="$software"
  # The main layer surface takes keys after a click; one keyboard stays while the keys are typed.
  lone_click 540 420
  type_and_measure "$label" "text \"$text\""
  stop_app
}

rig_up --compositor sway
(measure_toolkit software 1) || fail "software back end"
(measure_toolkit default 0) || fail "default back end"
if [[ -x $build/bench/gtk_edit_peer ]]; then
  (measure_gtk_peer gtk-entry "length $keys" 5 entry) || fail "GTK entry"
  ratios gtk-entry software default
fi
[[ -n ${KEEP_LOG:-} ]] || rm -rf "$work"
