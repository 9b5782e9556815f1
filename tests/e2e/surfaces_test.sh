# The main surface under sway (a layer surface, and a window) and weston (the fallback window).
# The second-output test runs in a sway of its own: outputs cannot be removed again.
source "$(dirname "$0")/lib.sh"
binary=${TOVIK_BUILD_DIR:?}/tests/e2e/surfaces_test

run_under() {
  local compositor=$1 filter=$2
  (
    rig_up --compositor "$compositor"
    WAYLAND_DEBUG=client "$binary" --gtest_filter="$filter" --gtest_brief=1
  ) || fail "main surface tests under $compositor ($filter)"
}

run_under sway 'SwayMain.*'
run_under sway 'SwayOutputs.*'
run_under weston 'Weston.*'
echo "main surfaces: sway and weston pass"
