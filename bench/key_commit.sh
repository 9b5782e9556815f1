#!/usr/bin/env bash
# Key to commit in software on headless sway: types into the test application's text edit with
# wtype, one key at a time with the screen idle before each, and reads the stamps of the Wayland
# log (WAYLAND_DEBUG=client). For each key press it takes the time to the commit of the frame that
# shows it, and the toolkit's own build-and-paint time: from the last event the application read
# before that frame to its commit, which is all of it when nothing made the frame wait. Prints
# both medians, their difference, and the resident memory of the idle application before and
# after the typing. Usage: bench/key_commit.sh [BUILD [KEYS [GAP_MS]]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-bench}")
keys=${2:-60}
gap=${3:-150}
# The test application lives with the whole-program tests.
if [[ ! -f $build/build.ninja ]] || ! grep -q '^TOVIK_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target input_test_app virtual_pointer >/dev/null

export TOVIK_SOURCE_DIR=$PWD TOVIK_BUILD_DIR=$build
source tests/e2e/lib.sh
source tests/e2e/driven_app.sh
work=$(mktemp -d /tmp/tovik-key-commit.XXXXXX)
# KEEP_LOG=1 keeps the application's Wayland log.
[[ -n ${KEEP_LOG:-} ]] && echo "log: $work/err" >&2

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

measure() {
  rig_up --compositor sway
  start_app
  # The main layer surface takes keys after a click; one keyboard stays while the keys are typed.
  lone_click 540 420
  wtype -k F24 -s 600000 &
  local holder=$!
  within 5 grep -q 'wl_keyboard@[0-9]*\.keymap' "$work/err" || fail "no keymap reached the application"
  sleep 3
  local idle_before
  idle_before=$(rss_kib)

  local text
  text=$(head -c "$keys" < <(yes abcdefghijklmnopqrstuvwxyz | tr -d '\n'))
  wtype -d "$gap" "$text"
  within 5 grep -qx "text \"$text\"" "$work/out" || fail "typing: $(grep '^text' "$work/out" | tail -1)"
  sleep 3
  echo "idle RSS: $idle_before KiB before typing, $(rss_kib) KiB 3 s after"
  kill "$holder"
  wait "$holder" || true

  /usr/bin/python3 - "$work/err" <<'PY'
import re, statistics, sys
line_re = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+(->\s+)?([\w]+)@(\d+)\.(\w+)\((.*)\)")
key_times, key_to_commit, own_work = [], [], []
pending = None      # the stamp of the key press waiting for its frame
last_event = None   # the stamp of the last event read
attached = set()    # surfaces with a buffer attached since the key
for line in open(sys.argv[1], errors="replace"):
    m = line_re.match(line)
    if not m:
        continue
    stamp = int(m[1]) + int(m[2]) / 1000.0
    sent, interface, oid, name, args = m[3], m[4], m[5], m[6], m[7]
    if not sent:
        last_event = stamp
        if interface == "wl_keyboard" and name == "key" and args.rstrip().endswith(", 1"):
            pending = pending if pending is not None else stamp
            attached.clear()
            key_times.append(stamp)
        continue
    if pending is None or interface != "wl_surface":
        continue
    if name == "attach":
        attached.add(oid)
    elif name == "commit" and oid in attached:
        key_to_commit.append(stamp - pending)
        own_work.append(stamp - last_event)
        pending = None
if not key_to_commit:
    sys.exit("no frame followed a key")
k, w = statistics.median(key_to_commit), statistics.median(own_work)
print(f"{len(key_times)} keys, {len(key_to_commit)} frames")
print(f"key to commit: median {k:.2f} ms (p90 {sorted(key_to_commit)[int(0.9 * len(key_to_commit))]:.2f})")
print(f"build and paint: median {w:.2f} ms")
print(f"waiting: {k - w:.2f} ms (goal: at most 2 ms)")
PY
  stop_app
}

(measure) || fail "key to commit under sway"
[[ -n ${KEEP_LOG:-} ]] || rm -rf "$work"
