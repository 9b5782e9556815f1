# Beamlet as a whole program: under sway its layer surface shows the QR code of the address it
# serves, the logo of its mode over the wallpaper on portrait and landscape outputs, and it
# stops on SIGTERM; under weston it falls back to a window showing the same screen.
source "$(dirname "$0")/lib.sh"
source "$src/tests/e2e/beamlet_screen.sh"
beamlet=${TOVIK_BUILD_DIR:?}/beamlet/beamlet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pid=

# The output takes size $1 (WxH); the screen shows once Beamlet took the configure of that size
# and drew it (its Wayland log is in $work/err).
resize() {
  local size=$1 mark
  mark=$(wc -l <"$work/err")
  swaymsg output HEADLESS-1 resolution "$size" >/dev/null
  within $hang eval 'tail -n +$((mark + 1)) "$work/err" | grep -q "zwlr_layer_surface_v1@[0-9]*\.configure([0-9]*, ${size%x*}, ${size#*x})"' ||
    fail "no configure of $size"
  within $hang shown_and_idle "$pid" "$work/err" || fail "Beamlet never came to rest at $size"
  wait_for_code grim_shot
}

# The last screenshot is `size` and shows the screen in `mode`.
shows_at() {
  local size=$1 mode=$2
  [[ $(png_size "$work/shot.png") == "$size" ]] || fail "the $size output gave a $(png_size "$work/shot.png") shot"
  check_screen "$work/shot.png" "$mode"
}

(
  up --compositor sway

  WAYLAND_DEBUG=client start --light
  wait_for_code grim_shot
  [[ $decoded == "$url" ]] || fail "QR code reads '$decoded', expected '$url'"
  body=$(curl -s --max-time 5 -w ' %{http_code}' "$url/api/v1/status") || fail "curl $url failed"
  [[ $body == '{"service":"Beamlet REST API","status":"ok","version":"1.0"} 200' ]] || fail "status answer: $body"
  grep -qF "INFO beamlet: Velquin Beamlet starting..." "$work/out" || fail "no start line: $(cat "$work/out")"
  grep -qF "INFO beamlet::beamlet: Beamlet REST server listening on :8080" "$work/out" ||
    fail "no listening line: $(cat "$work/out")"
  shows_at 1080x1920 light
  resize 1920x1080
  shows_at 1920x1080 light
  stop

  WAYLAND_DEBUG=client start --dark
  wait_for_code grim_shot
  shows_at 1920x1080 dark
  resize 1080x1920
  shows_at 1080x1920 dark
  stop
) || exit 1

(
  up --compositor weston --weston-screenshots
  mkdir -p "$work/weston"
  start --light
  wait_for_code weston_shot
  [[ $decoded == "$url" ]] || fail "weston: QR code reads '$decoded', expected '$url'"
  grep -qxF "tovik: wlr-layer-shell not available, falling back to xdg window" "$work/err" ||
    fail "weston: no fallback warning: $(cat "$work/err")"
  stop
) || exit 1

echo "beamlet: the status screen under sway and weston"
