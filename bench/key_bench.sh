# What the key benchmarks (bench/key_commit.sh, bench/long_text_keys.sh) share; sourced after
# `build` (the build folder) and `targets` (what they run) are set, from the source directory.
# Builds a Release folder with the whole-program tests where there is none, sources the rig's
# helpers and makes `work`; KEEP_LOG=1 keeps it with the clients' Wayland logs.

# The test application and the pointer helper live with the whole-program tests.
if [[ ! -f $build/build.ninja ]] || ! grep -q '^TOVIK_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=ON >/dev/null
fi
pkg-config --exists gtk+-3.0 && targets+=(gtk_edit_peer)
cmake --build "$build" --target "${targets[@]}" >/dev/null

export TOVIK_SOURCE_DIR=$PWD TOVIK_BUILD_DIR=$build
source tests/e2e/lib.sh
source tests/e2e/driven_app.sh
work=$(mktemp -d /tmp/tovik-key-bench.XXXXXX)
[[ -n ${KEEP_LOG:-} ]] && echo "logs: $work" >&2

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

# Types `text` with wtype, `gap` ms between keys, into the client `pid`, whose standard output is
# $work/out and whose Wayland log is $work/err, then adds its figures to $work/figures under
# LABEL: the resident memory before and after, and bench/key_frames.py's. DONE is the output line
# that shows the last key arrived, within SECONDS (5 by default).
type_and_measure() {
  local label=$1 done=$2 seconds=${3:-5}
  wtype -k F24 -s 600000 &
  local holder=$!
  within 10 grep -q 'wl_keyboard@[0-9]*\.keymap' "$work/err" || fail "no keymap reached $label"
  sleep 3
  local before
  before=$(rss_kib)
  wtype -d "$gap" "$text"
  within "$seconds" grep -qx "$done" "$work/out" || fail "$label typing: $(tail -1 "$work/out")"
  sleep 3
  echo "$label: RSS $before KiB before typing, $(rss_kib) KiB 3 s after" | tee -a "$work/figures"
  kill "$holder"
  wait "$holder" || true
  "$TOVIK_SOURCE_DIR/bench/key_frames.py" "$work/err" "$label" | tee -a "$work/figures"
  [[ -n ${KEEP_LOG:-} ]] && cp "$work/err" "$work/$label.log"
  return 0
}

# Runs the GTK peer with ARGS, and the environment in the array `peer_env` if set, types into it
# and stops it.
measure_gtk_peer() {
  local label=$1 done=$2 seconds=$3
  shift 3
  env "${peer_env[@]}" WAYLAND_DEBUG=client "$build/bench/gtk_edit_peer" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  within 60 grep -q 'wl_surface@[0-9]*\.commit' "$work/err" || fail "$label never drew"
  type_and_measure "$label" "$done" "$seconds"
  kill "$pid"
  wait "$pid" || true
}

# The ratios of each LABEL's median and 90th-percentile key to commit and its resident memory
# after the typing to PEER's: ratios PEER LABEL...
ratios() {
  /usr/bin/python3 - "$work/figures" "$@" <<'PY'
import re, sys
median, p90, rss = {}, {}, {}
for line in open(sys.argv[1]):
    if m := re.match(r"([\w-]+): key to commit: median ([\d.]+) ms, p90 ([\d.]+)", line):
        median[m[1]], p90[m[1]] = float(m[2]), float(m[3])
    if m := re.match(r"([\w-]+): RSS \d+ KiB before typing, (\d+) KiB", line):
        rss[m[1]] = int(m[2])
peer = sys.argv[2]
for label in sys.argv[3:]:
    print(f"{label}: key to commit: median {median[label]:.2f} ms ({median[label] / median[peer]:.2f}x {peer}'s "
          f"{median[peer]:.2f}), p90 {p90[label]:.2f} ms ({p90[label] / p90[peer]:.2f}x {p90[peer]:.2f}); "
          f"RSS {rss[label] / rss[peer]:.2f}x")
PY
}
