# The frame step under sway, with no theme installed: the fallback theme shows its banner.
source "$(dirname "$0")/lib.sh"
binary=${TOVIK_BUILD_DIR:?}/tests/e2e/frame_test

themes=$(mktemp -d)
trap 'rm -rf "$themes"' EXIT
(
  rig_up --compositor sway
  TOVIK_THEMES_DIR=$themes XDG_DATA_HOME=$themes WAYLAND_DEBUG=client "$binary" --gtest_brief=1
) || fail "frame tests under sway"
echo "frame: sway passes"
