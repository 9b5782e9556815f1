# Overlays under sway, driven by the virtual-pointer helper. Over the layer-shell main surface:
# resting on the button shows its tooltip on a surface of its own after the delay, and moving
# away removes it; a right press in the text edit opens the context menu, and a click outside
# closes it. Over an xdg window (sway offers xdg_wm_base 2, without reposition): the test
# application's popup is made, made anew when its anchor moves, and removed, with no protocol
# error.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-overlays-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
count() { grep -c "$1" "$work/err" || true; }
at_least() { (( $(count "$1") >= $2 )); }

layer_overlays() {
  rig_up --compositor sway
  start_app
  # The pointer may have entered over the button, where an earlier test left it, and shown its
  # tooltip already: the shots compare with one of the pointer parked away, and what follows reads
  # the log from here on.
  parked_shot before
  local mark box
  mark=$(lines)

  # The tooltip: the button is at (40, 260) to (340, 340); its panel goes above it, where the
  # pointer on the button is not drawn.
  point move 190 300
  within $hang logged_since "$mark" 'get_layer_surface(.*"tovik-overlay")' || fail "no tooltip surface"
  # Not before its delay: the log's stamps (milliseconds) from the motion onto the button to the
  # tooltip's surface, which a loaded machine can only make longer.
  local waited
  waited=$(tail -n +$((mark + 1)) "$work/err" | /usr/bin/python3 -c '
import re, sys
moved = None
for line in sys.stdin:
    stamp = re.match(r"\[\s*([0-9.]+)\]", line)
    if moved is None and re.search(r"wl_pointer@\d+\.motion\(\d+, 190\.0+, 300\.0+\)", line):
        moved = float(stamp[1])
    elif moved is not None and re.search(r"get_layer_surface\(.*\"tovik-overlay\"", line):
        print(int(float(stamp[1]) - moved))
        break
')
  [[ -n $waited ]] || fail "no motion onto the button before the tooltip in the log"
  (( waited >= 600 )) || fail "the tooltip came $waited ms after the pointer reached the button, before its delay"
  settled
  shot tooltip
  # The first shot shows the pointer parked in the corner, as the screenshots here show it.
  box=$(pixels changed before tooltip but 1040 1880 1080 1920)
  [[ $box != none ]] || fail "no tooltip on screen"
  read -r x0 y0 x1 y1 <<<"$box"
  (( x0 >= 40 && y0 >= 200 && x1 <= 340 && y1 <= 345 )) || fail "the tooltip changed $box, outside 40 200 340 345"
  (( $(pixels changed_in before tooltip 40 200 340 260) > 0 )) || fail "no tooltip above the button"
  parked_shot away
  logged_since "$mark" 'zwlr_layer_surface_v1@[0-9]*\.destroy' || fail "the tooltip surface stayed"
  [[ $(pixels changed before away) == none ]] || fail "moving away left $(pixels changed before away) changed"

  # The context menu: a right press in the edit at (40, 380) to (1040, 460) opens it there.
  rest_at 300 420
  shot edit
  point right
  buttons_taken
  shot menu
  box=$(pixels changed edit menu)
  [[ $box != none ]] || fail "no context menu"
  read -r x0 y0 x1 y1 <<<"$box"
  # The menu is 180 × 176 at the press; the edit gets the focus and repaints too.
  (( x0 >= 30 && x1 >= 480 && x1 <= 1050 && y0 >= 370 && y1 >= 596 && y1 <= 600 )) ||
    fail "the screen changed at $box"
  point move 900 1700
  point down
  point up
  buttons_taken
  parked_shot closed
  box=$(pixels changed before closed)
  # What may differ is the focused edit alone.
  [[ $box == none ]] || { read -r x0 y0 x1 y1 <<<"$box"; (( y1 <= 470 )) || fail "the menu stayed: $box"; }
  stop_app
}

popup_overlay() {
  rig_up --compositor sway
  mkdir "$work/flags"
  start_app TOVIK_TEST_POPUP_DIR="$work/flags"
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
  stop_app
}

(layer_overlays) || fail "layer-shell overlays under sway"
(popup_overlay) || fail "popup overlays under sway"
echo "overlays: sway passes"
