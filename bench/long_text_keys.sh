#!/usr/bin/env bash
# Keys typed into a long text on headless sway: bench/long_text_app (a tovik window with one
# text edit of MIB MiB, in software: multi-line prose, then the same words on one single line)
# and, where GTK 3 is installed, a GTK 3 text view with the multi-line text (bench/gtk_edit_peer
# view), each with the caret near the start of its text, typed into with wtype, KEYS keys GAP_MS
# apart, all in one run. bench/key_frames.py reads each client's Wayland log: how many frames
# answered the keys, how many keys one frame took, how long the oldest waiting key waited for its
# frame (median and 90th percentile); then the resident memory and the ratios to the text view.
# Both run with the accessibility bus off (no session bus to find it on); A11Y=1 leaves them the
# rig's, where assistive technologies are on.
# Usage: bench/long_text_keys.sh [BUILD [MIB [KEYS [GAP_MS]]]]; KEEP_LOG=1 keeps the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-bench}")
mib=${2:-16}
keys=${3:-40}
gap=${4:-30}
targets=(long_text_app virtual_pointer)
source bench/key_bench.sh
peer_env=()
[[ -n ${A11Y:-} ]] || peer_env=(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
app=$build/bench/long_text_app
text=$(head -c "$keys" < <(yes abcdefghijklmnopqrstuvwxyz | tr -d '\n'))
# Bytes for tovik, characters for GTK: the same for the ASCII prose.
length=$(( (mib << 20) + keys ))

# Types into long_text_app, with the environment given, under LABEL.
measure_toolkit() {
  local label=$1
  shift
  start_app LONG_TEXT_MIB="$mib" "${peer_env[@]}" "$@"
  # The click lands on the window as tiled: a long text takes a while to wrap for its new width,
  # and sway centres the smaller first frame in the tile until then.
  within 60 awk '/create_buffer\(.*, 1080, 1920,/ { sized = 1 } sized && /wl_surface@[0-9]+\.commit/ { drawn = 1 }
                 END { exit !drawn }' "$work/err" || fail "tovik never drew at the tile's size"
  lone_click 200 60
  type_and_measure "$label" "length $length" 60
  stop_app
}

rig_up --compositor sway
(measure_toolkit tovik) || fail "tovik"
(measure_toolkit tovik-line LONG_TEXT_LINE=1) || fail "tovik, one line"
if [[ -x $build/bench/gtk_edit_peer ]]; then
  (measure_gtk_peer gtk-text-view "length $length" 60 view "$mib") || fail "GTK text view"
  ratios gtk-text-view tovik tovik-line
fi
[[ -n ${KEEP_LOG:-} ]] || rm -rf "$work"
