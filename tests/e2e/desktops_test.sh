# Beamlet where it meets other desktops than headless sway, each compositor nested in the rig's
# sway on its Wayland back end:
# - weston's desktop shell, which has no layer shell: the window stands in for the layer surface
#   and is full screen, its buffer the output's size, the screen whole in the screenshot;
# - a sway with two outputs, one window of the rig's each: closing the window of the output the
#   screen is on removes that output, and the screen moves to the other one while Beamlet runs
#   on, says so in one line and its endpoint answers.
# `beamlet --help` and `--version` answer at once, with no compositor and no server.
source "$(dirname "$0")/lib.sh"
source "$src/tests/e2e/beamlet_screen.sh"
source "$src/tests/e2e/nested_sway.sh"
beamlet=${TOVIK_BUILD_DIR:?}/beamlet/beamlet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Whether a shot taken with SHOOT shows the wallpaper in every corner, as the light screen does.
light_corners() { "$1" "$work/shot.png" && check "$work/shot.png" corners | awk '$2 <= 200 { dark = 1 } END { exit dark }'; }
pid=

# Software frames: their buffers show in the Wayland log.
export TOVIK_FORCE_SOFTWARE=1

# Asked for help or the version, Beamlet answers and exits 0 before it logs or serves anything.
for asked in --help --version; do
  env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET TOVIK_THEMES_DIR=/nonexistent timeout 5 "$beamlet" "$asked" \
    >"$work/out" 2>"$work/err" || fail "beamlet $asked ended with status $?: $(cat "$work/err")"
  [[ ! -s $work/err ]] || fail "beamlet $asked wrote to standard error: $(cat "$work/err")"
done
grep -qx "beamlet [0-9][0-9.]*" "$work/out" || fail "beamlet --version printed '$(cat "$work/out")'"

# Whether the last buffer Beamlet made (its Wayland log in $work/err) is as large as the last mode
# the compositor told it for an output.
buffer_fills_output() {
  /usr/bin/python3 - "$work/err" <<'PY'
import re, sys
mode = buffer = None
for line in open(sys.argv[1], errors="replace"):
    m = re.search(r"wl_output@\d+\.mode\((\d+), (\d+), (\d+),", line)
    if m and int(m[1]) & 1:  # the current mode
        mode = m.groups()[1:]
    m = re.search(r"-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),", line)
    if m:
        buffer = m.groups()
print("x".join(buffer or ("none",)), "x".join(mode or ("none",)))
sys.exit(0 if buffer and buffer == mode else 1)
PY
}

(
  up --compositor sway
  nested=tovik-nested-weston
  weston --backend=wayland-backend.so --sprawl --use-pixman --display="$WAYLAND_DISPLAY" \
    --socket="$nested" --shell=desktop-shell.so --idle-time=0 >"$work/weston.log" 2>&1 </dev/null &
  weston=$!
  trap 'kill "$weston" 2>/dev/null; [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  within 10 test -S "$XDG_RUNTIME_DIR/$nested" || fail "nested weston did not start: $(tail -5 "$work/weston.log")"

  WAYLAND_DISPLAY=$nested WAYLAND_DEBUG=1 start --light
  # The rig's screenshot shows weston's output, which fills sway's.
  wait_for_code grim_shot
  [[ $decoded == "$url" ]] || fail "weston: QR code reads '$decoded', expected '$url'"
  grep -qxF "tovik: wlr-layer-shell not available, falling back to xdg window" "$work/err" ||
    fail "weston: no fallback warning"
  grep -q -- "-> xdg_toplevel@[0-9]*\.set_fullscreen(nil)" "$work/err" || fail "weston: full screen never asked for"
  within 5 buffer_fills_output >/dev/null || fail "weston: the buffer and the output (WxH each): $(buffer_fills_output)"
  echo "weston: the buffer and the output: $(buffer_fills_output)"
  # The frame of that buffer reaches sway's screen a little later: until then its corners show
  # weston's own background.
  within 10 light_corners grim_shot || true
  wait_for_code grim_shot
  check_screen "$work/shot.png" light
  stop
) || exit 1

(
  up --compositor sway --size 1280x800
  start_nested_sway
  add_nested_output 2
  [[ $(nested_outputs) == "WL-1 WL-2" ]] || fail "the nested sway has outputs $(nested_outputs)"
  shot_of() { local output=$1; shift; WAYLAND_DISPLAY=$nested_display grim -o "$output" "$1" 2>/dev/null; }
  shot_wl1() { shot_of WL-1 "$1"; }
  shot_wl2() { shot_of WL-2 "$1"; }

  WAYLAND_DISPLAY=$nested_display start --light
  wait_for_code shot_wl1
  [[ $decoded == "$url" ]] || fail "WL-1: QR code reads '$decoded', expected '$url'"
  ! shot_wl2 "$work/other.png" || ! zbarimg -q --raw "$work/other.png" >/dev/null 2>&1 ||
    fail "the screen shows on WL-2 too"

  # Closing WL-1's window in the rig's sway takes that output away.
  remove_nested_output WL-1
  [[ $(nested_outputs) == WL-2 ]] || fail "the nested sway has $(nested_outputs) left"
  wait_for_code shot_wl2
  [[ $decoded == "$url" ]] || fail "WL-2: QR code reads '$decoded', expected '$url'"
  # WL-2 grew to the whole window when WL-1 went: the code reads as soon as the frame of the old
  # size shows, and the screen is the frame of the new size a little later.
  within 10 light_corners shot_wl2 || true
  check_screen "$work/shot.png" light
  "$rig" running "$pid" || fail "beamlet ended when its output went: $(cat "$work/err")"
  grep -cxF 'tovik: the main surface'\''s output was removed; showing it on "WL-2"' "$work/err" | grep -qx 1 ||
    fail "not one line on the move: $(cat "$work/err")"
  body=$(curl -s --max-time 5 -w ' %{http_code}' "$url/api/v1/status") || fail "curl $url failed"
  [[ $body == '{"service":"Beamlet REST API","status":"ok","version":"1.0"} 200' ]] || fail "status answer: $body"
  stop
) || exit 1

echo "desktops: full screen on weston's desktop shell, the screen moved off a removed output, --help and --version"
