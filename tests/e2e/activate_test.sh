# Widgets the application hears, under sway: the test application driven by the virtual pointer,
# by wtype and by pyatspi. A click on the button "Go" prints its line once, and a press on it that
# moves off before the release prints nothing; a click on the check box prints its new state and
# the box is drawn checked; a click on the second radio button selects it and deselects the
# first; a click on a list item and on the rich text's link print the item and the link's value.
# Tab and Space on the button and Tab and Return on the check box each print one line, and a
# held Space prints once. Through pyatspi the button is a push button, enabled and sensitive,
# whose action "click" prints its line; the check box's checked state follows the application's
# state, and the picture offers no click.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
client=$(dirname "$0")/a11y_client.py
app_id=org.example.tovik-input-test
work=$(mktemp -d /tmp/tovik-activate-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A loaded machine can take a while to list the application on the desktop.
client() { A11Y_CLIENT_WAIT=10 /usr/bin/python3 "$client" "$@" 2>>"$work/client.err"; }
count() { grep -cx "$1" "$work/out" || true; }

# Pointer motions the application logged after line $1 of its Wayland log.
motions_since() { tail -n +"$(( $1 + 1 ))" "$work/err" | grep -c 'wl_pointer@[0-9]*\.motion(' || true; }

# A round trip with the application: two pointer moves, the second sent once the first was
# dispatched, and so in a later turn. Once the second is logged, the turns before it have printed
# all they print.
round_trip() {
  local from spot
  for spot in "1061 1901" "1062 1902"; do
    from=$(wc -l <"$work/err")
    point move $spot
    within 5 eval '(( $(motions_since "$from") > 0 ))' || fail "the application logged no pointer motion"
  done
}

# Waits until the line LINE has been printed N times, and fails if it then comes again.
printed() {
  local line=$1 n=$2
  within 3 eval '(( $(count "$line") >= n ))' || fail "'$line' printed $(count "$line") times, not $n: $(tail -5 "$work/out")"
  round_trip
  (( $(count "$line") == n )) || fail "'$line' printed $(count "$line") times, not $n"
}

# One of the shot's pixels: R G B.
at() { pixels pixel "$@"; }

pointer_steps() {
  # The button "Go" spans 720..1020 × 1400..1500.
  lone_click 870 1450
  printed go 1
  # Pressed, moved off onto empty space and released there: nothing.
  past_double_click
  point move 870 1450
  point down
  glide 870 1450 700
  point up
  printed go 1

  # The check box's box is 36 pixels at 400..436 × 282..318: filled once the application
  # takes the new state.
  parked_shot unchecked
  lone_click 420 300
  printed "check on" 1
  parked_shot checked
  [[ $(at unchecked 418 300) != "$(at checked 418 300)" ]] || fail "the check box was not drawn checked"
  [[ $(at checked 418 300) != "$(at checked 700 240)" ]] || fail "the checked box shows the page"

  # Red is selected at the start; a click on Blue selects it instead. The boxes' fill shows
  # 13 pixels right of their centres (58, 1345) and (418, 1345).
  parked_shot red
  lone_click 418 1345
  printed "radio blue" 1
  parked_shot blue
  [[ $(at red 71 1345) == "$(at blue 431 1345)" ]] || fail "Blue does not show what Red showed"
  [[ $(at red 431 1345) == "$(at blue 71 1345)" ]] || fail "Red was not deselected"
  [[ $(at red 71 1345) != "$(at red 431 1345)" ]] || fail "the radio buttons look alike"

  # The list items are 55 pixels tall from y 1390: Apple, Pear, Plum.
  lone_click 300 1472
  printed "item Pear" 1
  grep -q '^item' <(grep -v 'item Pear' "$work/out") && fail "another item printed: $(grep '^item' "$work/out")"

  # The link lies where the accessible tree says.
  local x y w h
  read -r x y w h < <(client extents "$app_id" link docs) || fail "no link: $(cat "$work/client.err")"
  lone_click $(( x + w / 2 )) $(( y + h / 2 ))
  printed "link https://example.org/docs" 1
}

key_steps() {
  wtype -k F24 -s 60000 &
  local holder=$!
  keyboard_entered
  # From no focus Shift+Tab takes the last focusable widget, the button "Go": Space.
  lone_click 700 240
  wtype -M shift -k Tab -m shift -k space
  printed go 2
  # Tab wraps to the slider, then the button "Press", then the check box: Return unchecks it.
  wtype -k Tab -k Tab -k Tab -k Return
  printed "check off" 1
  # Space held on the check box for 1.5 s, well past the compositor's repeat delay: one line.
  wtype -P space -s 1500 -p space
  printed "check on" 2
  kill "$holder"
  wait "$holder" || true
}

a11y_steps() {
  local got
  got=$(client states "$app_id" "push button" Go) || fail "states: $(cat "$work/client.err")"
  [[ " $got " == *" enabled "* && " $got " == *" sensitive "* ]] || fail "the button's states: $got"
  [[ $(client actions "$app_id" "push button" Go) == "click focus" ]] ||
    fail "the button's actions: $(client actions "$app_id" "push button" Go)"
  client do "$app_id" "push button" Go 0 || fail "doAction: $(cat "$work/client.err")"
  printed go 3

  # The check box was left checked; its click unchecks it, and the state follows.
  [[ " $(client states "$app_id" "check box" Check) " == *" checked "* ]] || fail "the check box reads unchecked"
  client do "$app_id" "check box" Check 0 || fail "doAction: $(cat "$work/client.err")"
  printed "check off" 2
  within 3 eval '[[ " $(client states "$app_id" "check box" Check) " != *" checked "* ]]' ||
    fail "the check box still reads checked: $(client states "$app_id" "check box" Check)"

  [[ $(client actions "$app_id" image "") == none ]] || fail "the picture offers: $(client actions "$app_id" image "")"
}

rig_up --compositor sway
start_app
pointer_steps
key_steps
a11y_steps
stop_app
echo "activate: ok"
