# The main surface moved 40 times: the input test application on a sway nested in the rig's,
# whose output under the application goes while the application has the keyboard and the
# pointer (a click on its text edit), each time with an output made for it to move to. Each time
# the screen shows on that output, and at SIGTERM the application ends with status 0, with
# nothing leaked (the leak check is on).
source "$(dirname "$0")/lib.sh"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/scripts/lsan.supp:print_suppressions=0}
source "$(dirname "$0")/driven_app.sh"
source "$(dirname "$0")/nested_sway.sh"
work=$(mktemp -d /tmp/tovik-moves-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A click in the middle of the nested sway's output $1, with the seat's cursor.
click_middle() {
  local x y width height
  read -r x y width height < <(swaymsg -s "$nested_sock" -t get_outputs | /usr/bin/python3 -c '
import json, sys
rect = next(o["rect"] for o in json.load(sys.stdin) if o["name"] == sys.argv[1])
print(rect["x"], rect["y"], rect["width"], rect["height"])' "$1")
  swaymsg -s "$nested_sock" "seat seat0 cursor set $(( x + width / 2 )) $(( y + height / 2 ))" >/dev/null
  swaymsg -s "$nested_sock" "seat seat0 cursor press button1" >/dev/null
  swaymsg -s "$nested_sock" "seat seat0 cursor release button1" >/dev/null
}

# Whether the application's keyboard is on a surface: its last enter or leave is an enter.
has_keyboard() { grep -oE 'wl_keyboard@[0-9]+\.(enter|leave)\(' "$work/err" | tail -n 1 | grep -q enter; }

moves() {
  rig_up --compositor sway --size 1280x800
  start_nested_sway
  add_nested_output 2
  export WAYLAND_DISPLAY=$nested_display SWAYSOCK=$nested_sock
  start_keyboard
  start_app
  local on=WL-1 move mark
  for move in $(seq 40); do
    click_middle "$on"
    within 5 has_keyboard || fail "move $move: no keyboard on $on after a click"
    remove_nested_output "$on"
    on=WL-$(( move + 1 ))
    within 10 grep -qxF "tovik: the main surface's output was removed; showing it on \"$on\"" "$work/err" ||
      fail "move $move: the screen did not move to $on: $(grep -v '^\[' "$work/err" | tail -3)"
    # Drawn there before the next click can find it.
    mark=$(grep -nxF "tovik: the main surface's output was removed; showing it on \"$on\"" "$work/err" | cut -d: -f1)
    within 10 bash -c "(( \$(tail -n +$mark '$work/err' | grep -cE 'wl_surface@[0-9]+\.damage(_buffer)?\(') > 0 ))" ||
      fail "move $move: nothing drawn on $on"
    add_nested_output 2
  done
  stop_app
  ! grep -q LeakSanitizer "$work/err" || fail "a leak: $(grep -A4 LeakSanitizer "$work/err" | head -8)"
  stop_keyboard
}

(moves) || fail "the screen moved 40 times"
echo "output moves: 40 moves, status 0, nothing leaked"
