# Beamlet as a whole program: under sway its layer surface shows the QR code of the address it
# serves, the logo of its mode over the wallpaper on portrait and landscape outputs, and it
# stops on SIGTERM; under weston it falls back to a window showing the same screen.
source "$(dirname "$0")/lib.sh"
source "$src/tests/e2e/beamlet_screen.sh"
beamlet=${TOVIK_BUILD_DIR:?}/beamlet/beamlet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pid=

resize() {
  swaymsg output HEADLESS-1 resolution "$1" >/dev/null
  sleep 0.5  # a frame or two for the new configure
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

  start --light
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

  start --dark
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
