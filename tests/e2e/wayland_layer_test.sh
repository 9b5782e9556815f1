# The Wayland layer binds, tracks outputs, shows shm buffers and reports protocol errors under
# sway, and finds no layer shell under weston.
source "$(dirname "$0")/lib.sh"
binary=${TOVIK_BUILD_DIR:?}/tests/e2e/wayland_layer_test

run_under() {
  local compositor=$1 filter=$2
  (
    rig_up --compositor "$compositor"
    "$binary" --gtest_filter="$filter" --gtest_brief=1
  ) || fail "Wayland layer tests under $compositor"
}

run_under sway 'Sway*'
run_under weston 'Weston*'
echo "wayland layer: sway and weston pass"
