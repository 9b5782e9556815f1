# Shared by the whole-program tests: rig start-up with guaranteed teardown, and small checks.
set -euo pipefail
src=${TOVIK_SOURCE_DIR:?}
rig=$src/scripts/rig

fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls `$@` every 100 ms for up to `timeout` seconds.
within() {
  local timeout=$1; shift
  local deadline=$(( $(date +%s%N) + timeout * 1000000000 ))
  until "$@"; do
    (( $(date +%s%N) < deadline )) || return 1
    sleep 0.1
  done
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
