# Shared by the whole-program tests: rig start-up with guaranteed teardown, and small checks.
set -euo pipefail
src=${TOVIK_SOURCE_DIR:?}
rig=$src/scripts/rig

fail() { echo "FAIL: $*" >&2; exit 1; }

# Seconds that only a hang waits for an event that is due: the bound of such a wait.
hang=30

# Polls `$@` every 100 ms for up to `timeout` seconds.
within() {
  local timeout=$1; shift
  local deadline=$(( $(date +%s%N) + timeout * 1000000000 ))
  until "$@"; do
    (( $(date +%s%N) < deadline )) || return 1
    sleep 0.1  # the poll's pace
  done
}

# How many frame callbacks the client whose Wayland log (WAYLAND_DEBUG=client) is file $1 asked
# for that have neither come nor gone with their surface.
frames_in_flight() {
  sed -n -E -e 's/.*-> wl_surface@[0-9]+\.frame\(new id wl_callback@([0-9]+)\).*/+ \1/p' \
    -e 's/.*\] wl_callback@([0-9]+)\.done\(.*/- \1/p' -e 's/.*\] wl_display@1\.delete_id\(([0-9]+)\).*/- \1/p' "$1" |
    awk '$1 == "+" { asked[$2] = 1 } $1 == "-" { delete asked[$2] } END { n = 0; for (id in asked) n++; print n }'
}

# Whether process $1, a client writing its Wayland log to file $2, has drawn all it was asked to
# and the compositor has shown it: its loop waits in epoll_wait with no frame callback due, and
# the log did not grow meanwhile. With $3 = forever, only a wait without a timeout counts (no
# deadline of its own is due either).
shown_and_idle() {
  local size call
  size=$(stat -c %s "$2")
  read -r -a call <"/proc/$1/syscall" 2>/dev/null || return 1
  # epoll_wait (232) or epoll_pwait (281) on x86-64; the fourth argument is the timeout in ms.
  [[ ${call[0]} == 232 || ${call[0]} == 281 ]] || return 1
  [[ ${3:-} != forever ]] || (( (call[4] & 0xffffffff) == 0xffffffff )) || return 1
  (( $(frames_in_flight "$2") == 0 && $(stat -c %s "$2") == size ))
}

# Starts the rig (arguments go to `rig up`) and stops it when the test script exits.
rig_up() {
  eval "$("$rig" up "$@")"
  trap '"$rig" down "$TOVIK_RIG_DIR"' EXIT
}

# Width and height of a PNG file, from its IHDR chunk.
png_size() {
  local b
  read -ra b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(( (b[0]<<24) | (b[1]<<16) | (b[2]<<8) | b[3] ))x$(( (b[4]<<24) | (b[5]<<16) | (b[6]<<8) | b[7] ))"
}
