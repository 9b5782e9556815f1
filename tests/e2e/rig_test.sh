# The rig starts both compositors with what clients need, and leaves nothing running.
source "$(dirname "$0")/lib.sh"

check_compositor() {
  local compositor=$1
  eval "$("$rig" up --compositor "$compositor")"
  local dir=$TOVIK_RIG_DIR pids
  pids=$(awk '{print $2}' "$dir/pids")
  local globals
  globals=$(wayland-info)
  if [[ $compositor == sway ]]; then
    grep -q "'zwlr_layer_shell_v1'" <<<"$globals" || fail "sway offers no layer shell"
    grim "$dir/shot.png"
    [[ $(png_size "$dir/shot.png") == 1080x1920 ]] || fail "screenshot is $(png_size "$dir/shot.png")"
  else
    ! grep -q "'zwlr_layer_shell_v1'" <<<"$globals" || fail "weston offers a layer shell"
  fi
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || fail "no accessibility bus"
  "$rig" down "$dir"
  local pid
  for pid in $pids; do
    ! "$rig" running "$pid" || fail "$compositor rig left process $pid running"
  done
  [[ ! -e $dir ]] || fail "rig left $dir behind"
}

check_compositor sway
check_compositor weston
echo "rig: sway and weston up and down cleanly"
