# Cursor images under sway and weston, which have no cursor-shape manager: the test application
# sets the cursor theme's images itself with wl_pointer.set_cursor, read from its Wayland log.
# With XCURSOR_THEME=Adwaita and XCURSOR_SIZE=32, the text edit gets the theme's text cursor, the
# button its hand and the empty background the arrow; as a floating window, its resize border
# the edge cursor and a point away from every edge the arrow. Each image is told by its size and
# hotspot, read from the theme's own files, and must be what the screen shows where the
# compositor draws the pointer.
#
# weston's headless back end has no seat, so weston runs here on its Wayland back end inside
# headless sway, one output over sway's, whose seat (the virtual pointer) it passes on.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-cursor-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
theme=/usr/share/icons/Adwaita/cursors
[[ -e $theme/left_ptr ]] || fail "the Adwaita cursor theme is not installed (scripts/setup installs it)"

# "WIDTH HEIGHT XHOT YHOT" of the images of cursor NAME of the theme at the nominal size closest
# to SIZE.
theme_image() {
  /usr/bin/python3 - "$theme/$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
_, header, _, count = struct.unpack_from("<4sIII", data, 0)
toc = [struct.unpack_from("<III", data, header + 12 * i) for i in range(count)]
images = [(nominal, position) for kind, nominal, position in toc if kind == 0xfffd0002]
size = int(sys.argv[2])
best = min({n for n, _ in images}, key=lambda n: abs(n - size))
position = next(p for n, p in images if n == best)
print(*struct.unpack_from("<9I", data, position)[4:8])
PY
}

# "WIDTH HEIGHT XHOT YHOT" of every wl_pointer.set_cursor after line MARK of the log, one line
# each: the hotspot, and the size of the buffer attached to the cursor's surface next.
cursors_since() {
  /usr/bin/python3 - "$work/err" "$1" <<'PY'
import re, sys
buffers, pending = {}, {}
for number, line in enumerate(open(sys.argv[1], errors="replace")):
    m = re.search(r"-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),", line)
    if m:
        buffers[m[1]] = (m[2], m[3])
    m = re.search(r"-> wl_pointer@\d+\.set_cursor\(\d+, wl_surface@(\d+), (-?\d+), (-?\d+)\)", line)
    if m and number >= int(sys.argv[2]):
        pending[m[1]] = (m[2], m[3])
    m = re.search(r"-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),", line)
    if m and m[1] in pending:
        print(*buffers.get(m[2], ("?", "?")), *pending.pop(m[1]))
PY
}

# Which of the theme cursors NAME... at size 32 the screenshot SHOT shows with the pointer's
# hotspot at (X, Y): those whose every opaque pixel, placed by the hotspot, is on screen as it is
# in the theme's file (what lies under the cursor changes nothing there). Prints them, one a line.
cursors_drawn() {
  /usr/bin/python3 - "$theme" "$@" <<'PY'
import struct, sys
theme, shot, x, y, *names = sys.argv[1:]
x, y = int(x), int(y)
magic, size, depth, screen = open(shot, "rb").read().split(b"\n", 3)
width, height = map(int, size.split())
for name in names:
    data = open(f"{theme}/{name}", "rb").read()
    _, header, _, count = struct.unpack_from("<4sIII", data, 0)
    toc = [struct.unpack_from("<III", data, header + 12 * i) for i in range(count)]
    images = [(nominal, position) for kind, nominal, position in toc if kind == 0xfffd0002]
    best = min({n for n, _ in images}, key=lambda n: abs(n - 32))
    position = next(p for n, p in images if n == best)
    w, h, xhot, yhot = struct.unpack_from("<9I", data, position)[4:8]
    pixels = struct.unpack_from(f"<{w * h}I", data, position + 36)
    opaque = [(i % w, i // w, p) for i, p in enumerate(pixels) if p >> 24 == 255]
    def shown(px, py, argb):
        sx, sy = x - xhot + px, y - yhot + py
        if not (0 <= sx < width and 0 <= sy < height):
            return False
        k = (sy * width + sx) * 3
        return all(abs(screen[k + c] - ((argb >> shift) & 255)) <= 2 for c, shift in enumerate((16, 8, 0)))
    if opaque and all(shown(*p) for p in opaque):
        print(name)
PY
}

# Moves the pointer to (X, Y) and fails unless the last cursor set on the way is theme cursor
# NAME and the screen shows it there; WHAT names the place in the message.
expect_cursor() {
  local x=$1 y=$2 name=$3 what=$4 mark expected got
  expected=$(theme_image "$name" 32)
  mark=$(lines)
  point move "$x" "$y"
  within $hang logged_since "$mark" 'wl_pointer@[0-9]*\.set_cursor' || fail "$what: no cursor was set"
  settled
  got=$(cursors_since "$mark" | tail -1)
  [[ $got == "$expected" ]] || fail "$what: the cursor set is $got, the theme's $name is $expected"
  # The compositor draws the new image at its next frame.
  drawn=
  within $hang cursor_shown "$x" "$y" "$name" || {
    [[ -n $drawn ]] || drawn="none of the theme cursors text, pointer, default and left_side"
    fail "$what: the screen shows $drawn at ($x, $y), not $name"
  }
}

# Whether a screenshot shows theme cursor NAME alone with its hotspot at (X, Y); what it shows in
# `drawn`.
cursor_shown() {
  env -u WAYLAND_DEBUG grim -c -t ppm "$work/cursor.ppm"
  drawn=$(cursors_drawn "$work/cursor.ppm" "$1" "$2" text pointer default left_side | paste -sd ' ')
  [[ $drawn == "$3" ]]
}

# The cursors over the application's widgets when it fills the output. The text edit spans
# 40..1040 × 380..460, the button 40..340 × 260..340.
content_cursors() {
  expect_cursor 540 420 text "the text edit"
  expect_cursor 190 300 pointer "the button"
  expect_cursor 900 1880 default "the background"
  expect_cursor 540 420 text "the text edit again"
  if grep -q 'cursor theme' "$work/err"; then fail "a cursor warning: $(grep 'cursor theme' "$work/err")"; fi
}

layer_cursors() {
  rig_up --compositor sway
  start_app XCURSOR_THEME=Adwaita XCURSOR_SIZE=32
  grep -q 'cursor_shape' "$work/err" && fail "sway offered a cursor-shape manager: nothing to test"
  content_cursors
  stop_app
}

# "X Y WIDTH HEIGHT" of the test window's own surface on the output: sway's rect of the floating
# container, which holds the decorations sway draws, moved by where the window sits in it, and
# the window's size.
window_origin() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def find(node):
    if node.get("app_id") == "org.example.tovik-input-test" and node.get("type") == "floating_con":
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        if (found := find(child)) is not None:
            return found
node = find(json.load(sys.stdin))
if node is not None:
    window = node["window_rect"]
    print(node["rect"]["x"] + window["x"], node["rect"]["y"] + window["y"], window["width"], window["height"])
'
}

# Once `origin_fn` prints where the window is on the output and its size, and the application has
# drawn it at that size, the pointer entering straight at a point (with no motion after the
# enter) gets the arrow inside the window and the edge cursor on its left resize border.
expect_window_cursors() {
  local origin_fn=$1 missing=$2 origin="" x y width height
  within $hang eval 'origin=$($origin_fn); [[ -n $origin ]]' || fail "$missing"
  read -r x y width height <<<"$origin"
  within $hang grep -q -- "-> wl_shm_pool@[0-9]*\.create_buffer(new id wl_buffer@[0-9]*, [0-9]*, $width, $height," "$work/err" ||
    fail "the window is ${width}x$height on the output; the application never drew it at that size"
  settled
  expect_cursor $((x + 20)) $((y + 235)) default "inside the window, away from its edges"
  expect_cursor $((x + 2)) $((y + 235)) left_side "the window's left resize border"
  expect_cursor $((x + 20)) $((y + 235)) default "back inside the window"
}

window_cursors() {
  rig_up --compositor sway
  # Quoted whole: sway 1.7 runs what follows the first comma at once, before the window exists.
  swaymsg -q 'for_window [app_id="org.example.tovik-input-test"] "floating enable, resize set 600 800, move position 200 300"'
  mkdir -p "$work/flags"
  start_app XCURSOR_THEME=Adwaita XCURSOR_SIZE=32 TOVIK_TEST_POPUP_DIR="$work/flags"
  expect_window_cursors window_origin "the window never floated"
  stop_app
}

# weston's display; screenshots and the pointer helper stay on sway's.
nested=tovik-nested-weston

# Starts weston with SHELL on sway's output; `weston` is its pid.
nested_weston() {
  # --debug offers weston-debug's scene graph, where a window's position is read.
  weston --backend=wayland-backend.so --sprawl --use-pixman --display="$WAYLAND_DISPLAY" \
    --socket="$nested" --shell="$1" --idle-time=0 --debug >"$work/weston.log" 2>&1 </dev/null &
  weston=$!
  trap 'kill "$weston" 2>/dev/null; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  within 10 test -S "$XDG_RUNTIME_DIR/$nested" || fail "nested weston did not start: $(tail -5 "$work/weston.log")"
}

stop_weston() {
  kill -TERM "$weston"
  wait "$weston" || true
  trap '"$rig" down "$TOVIK_RIG_DIR"' EXIT
}

# The application takes the whole output under kiosk-shell, so its widgets are where they are on
# sway's layer surface.
weston_fullscreen_cursors() {
  rig_up --compositor sway
  nested_weston kiosk-shell.so
  start_app WAYLAND_DISPLAY="$nested" XCURSOR_THEME=Adwaita XCURSOR_SIZE=32
  grep -q 'cursor_shape' "$work/err" && fail "weston offered a cursor-shape manager: nothing to test"
  content_cursors
  stop_app
  stop_weston
}

# "X Y WIDTH HEIGHT" of the test window's surface on weston's output, from its scene graph.
weston_window_origin() {
  WAYLAND_DISPLAY=$nested timeout 5 weston-debug scene-graph 2>/dev/null | /usr/bin/python3 -c '
import re, sys
m = re.search(r"role xdg_toplevel, .* of org\.example\.tovik-input-test.*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)",
              sys.stdin.read())
if m:
    x0, y0, x1, y1 = map(int, m.groups())
    print(x0, y0, x1 - x0, y1 - y0)
' || true
}

# Under desktop-shell the application is a window that weston places.
weston_window_cursors() {
  rig_up --compositor sway
  nested_weston desktop-shell.so
  mkdir -p "$work/flags"
  start_app WAYLAND_DISPLAY="$nested" XCURSOR_THEME=Adwaita XCURSOR_SIZE=32 TOVIK_TEST_POPUP_DIR="$work/flags"
  expect_window_cursors weston_window_origin "weston never showed the window"
  stop_app
  stop_weston
}

(layer_cursors) || fail "cursor images on the layer surface under sway"
(window_cursors) || fail "cursor images on a floating window under sway"
(weston_fullscreen_cursors) || fail "cursor images on a full-screen window under weston"
(weston_window_cursors) || fail "cursor images on a window under weston"
echo "cursor: sway and weston pass"
