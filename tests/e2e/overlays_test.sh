# Overlays under sway, driven by the virtual-pointer helper. Over the layer-shell main surface:
# resting on the button shows its tooltip on a surface of its own after the delay, and moving
# away removes it; a right press in the text edit opens the context menu, and a click outside
# closes it. Over an xdg window (sway offers xdg_wm_base 2, without reposition): the test
# application's popup is made, made anew when its anchor moves, and removed, with no protocol
# error.
source "$(dirname "$0")/lib.sh"
app=${TOVIK_BUILD_DIR:?}/tests/e2e/input_test_app
helper=$TOVIK_BUILD_DIR/tests/e2e/virtual_pointer
work=$(mktemp -d /tmp/tovik-overlays-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

shot() { env -u WAYLAND_DEBUG grim -t ppm "$work/$1.ppm"; }

# The bounding box X0 Y0 X1 Y1 (ends exclusive) of the pixels that differ between two shots, or
# "none".
changed() {
  /usr/bin/python3 - "$work/$1.ppm" "$work/$2.ppm" <<'PY'
import sys
def read(name):
    magic, size, depth, pixels = open(name, "rb").read().split(b"\n", 3)
    return int(size.split()[0]), pixels
width, a = read(sys.argv[1])
_, b = read(sys.argv[2])
stride, xs, ys = width * 3, [], []
for y in range(len(a) // stride):
    ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
    if ra != rb:
        diff = [x for x in range(width) if ra[x * 3:x * 3 + 3] != rb[x * 3:x * 3 + 3]]
        xs += [diff[0], diff[-1]]
        ys.append(y)
print(f"{min(xs)} {min(ys)} {max(xs) + 1} {max(ys) + 1}" if ys else "none")
PY
}

point() {
  echo "$*" >&"${POINTER[1]}"
  local reply
  read -r -t 5 reply <&"${POINTER[0]}" || fail "pointer helper: no answer to '$*'"
  [[ $reply == ok ]] || fail "pointer helper: '$*': $reply"
}

count() { grep -c "$1" "$work/err" || true; }
at_least() { (( $(count "$1") >= $2 )); }

# Starts the application with the environment given and the pointer helper.
start() {
  env "$@" TOVIK_FORCE_SOFTWARE=1 WAYLAND_DEBUG=client "$app" >"$work/out" 2>"$work/err" &
  pid=$!
  within 10 grep -q 'damage_buffer' "$work/err" || fail "the application never drew: $(tail -5 "$work/err")"
  coproc POINTER { exec "$helper" 1080 1920 2>"$work/pointer.err"; }
  local ready
  read -r -t 5 ready <&"${POINTER[0]}" || fail "pointer helper did not start: $(cat "$work/pointer.err")"
  within 5 grep -q 'wl_seat@[0-9]*\.get_pointer' "$work/err" || fail "no wl_pointer was made"
}

stop() {
  exec {POINTER[1]}>&-
  wait "$POINTER_PID" || fail "pointer helper: $(cat "$work/pointer.err")"
  grep -q 'protocol error' "$work/err" && fail "protocol error: $(grep 'protocol error' "$work/err")"
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  (( status == 0 )) || fail "exit status $status: $(grep -v '^\[' "$work/err" | tail -3)"
}

layer_overlays() {
  rig_up --compositor sway
  start
  point move 900 1700
  sleep 0.5
  shot before

  # The tooltip: the button is at (40, 260) to (340, 340); its panel goes above it. The first
  # shot, with the pointer already there, is taken well before the delay has passed.
  point move 190 300
  sleep 0.2
  shot hover
  grep -q 'get_layer_surface(.*"tovik-overlay")' "$work/err" && fail "the tooltip came before its delay"
  within 3 grep -q 'get_layer_surface(.*"tovik-overlay")' "$work/err" || fail "no tooltip surface"
  sleep 0.5
  shot tooltip
  local box
  box=$(changed hover tooltip)
  [[ $box != none ]] || fail "the tooltip is not on screen"
  read -r x0 y0 x1 y1 <<<"$box"
  (( x0 >= 40 && x1 <= 340 && y0 >= 200 && y1 <= 345 )) || fail "the screen changed at $box, not around the button"
  point move 900 1700
  within 3 grep -q 'zwlr_layer_surface_v1@[0-9]*\.destroy' "$work/err" || fail "the tooltip surface stayed"
  sleep 0.5
  shot away
  [[ $(changed before away) == none ]] || fail "moving away left $(changed before away) changed"

  # The context menu: a right press in the edit at (40, 380) to (1040, 460) opens it there.
  point move 300 420
  sleep 0.3
  shot edit
  point right
  sleep 0.5
  shot menu
  box=$(changed edit menu)
  [[ $box != none ]] || fail "no context menu"
  read -r x0 y0 x1 y1 <<<"$box"
  # The menu is 180 × 176 at the press; the edit gets the focus and repaints too.
  (( x0 >= 30 && x1 >= 480 && x1 <= 1050 && y0 >= 370 && y1 >= 596 && y1 <= 600 )) ||
    fail "the screen changed at $box"
  point move 900 1700
  point down
  point up
  sleep 0.5
  shot closed
  box=$(changed before closed)
  # What may differ is the focused edit alone.
  [[ $box == none ]] || { read -r x0 y0 x1 y1 <<<"$box"; (( y1 <= 470 )) || fail "the menu stayed: $box"; }
  stop
}

popup_overlay() {
  rig_up --compositor sway
  mkdir "$work/flags"
  start TOVIK_TEST_POPUP_DIR="$work/flags"
  point move 600 140
  touch "$work/flags/popup"
  point wheel 15
  within 3 grep -q 'xdg_surface@[0-9]*\.get_popup' "$work/err" || fail "no popup"
  within 3 grep -q 'xdg_popup@[0-9]*\.configure' "$work/err" || fail "the popup was not configured"

  # Its anchor moves: xdg_wm_base 2 has no reposition, so the popup is made anew.
  touch "$work/flags/shift"
  point wheel 15
  point wheel 15
  within 3 at_least 'xdg_surface@[0-9]*\.get_popup' 2 || fail "the moved popup was not made anew"
  (( $(count 'xdg_popup@[0-9]*\.reposition') == 0 )) || fail "reposition sent to xdg_wm_base 2"
  (( $(count 'xdg_popup@[0-9]*\.destroy') == 1 )) || fail "the old popup was not destroyed once"

  rm "$work/flags/popup"
  point wheel 15
  within 3 at_least 'xdg_popup@[0-9]*\.destroy' 2 || fail "the popup was not removed"
  stop
}

(layer_overlays) || fail "layer-shell overlays under sway"
(popup_overlay) || fail "popup overlays under sway"
echo "overlays: sway passes"
