# Pointer input under sway: the test application driven by the virtual-pointer helper. A slider
# drag reports rising values and the application's own state is drawn; a pointer that goes mid-drag
# leaves the slider where it was for the next pointer; the wheel scrolls the
# list and nothing else; a press on a button repaints and damages only the button; an idle
# screen with the pointer resting on a widget costs no CPU. Then the text edit: text committed
# by the input-method helper reaches its change callback and the screen, a drag selects from
# the press to the pointer, and a double click selects the word under it; an edit without a
# change callback shows its typing until the view is built again; once the focus has left the
# edits for the button and come back, committed text arrives again. Last the keys, typed with
# wtype: Control+A then BackSpace empties the edit, what is typed reaches the change callback and
# the screen, a held key repeats at the compositor's rate while a held Shift does not, and
# Shift+Tab and Tab move the focus ring. Then two seats on the one surface, each with a pointer
# and a keyboard of its own: one seat's slider drag goes on through the other's click and commits
# at its own release, and both keyboards type into the edit last focused.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-input-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# CPU time of every thread of the process in nanoseconds, and the main thread's voluntary
# context switches (one per wake-up of the loop).
cpu_ns() { local sum=0 ns f; for f in /proc/"$1"/task/*/schedstat; do read -r ns _ <"$f"; sum=$((sum + ns)); done; echo "$sum"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$1"/task/"$1"/status; }

# The text edit spans 40..1040 × 380..460; its text's row is around y 420.
text_edit() {
  start_input_method
  lone_click 540 420
  im_says active
  within 3 grep -q 'zwp_text_input_v3@[0-9]*\.enter' "$work/err" || fail "the text input was never entered"
  parked_shot focused
  type_in commit alpha bravobravo charlie
  within 3 grep -q '^text "alpha bravobravo charlie"$' "$work/out" || fail "no change line: $(grep '^text' "$work/out")"
  parked_shot typed
  changed_only_inside focused typed 40 380 1040 460 "the committed text"
  local box x0 y0 x1 y1

  # A drag over the whole field selects the whole text: the highlight gives the text's extent.
  # The caret ends at the text's end, where it was.
  point move 45 420
  point down
  glide 45 420 1025
  point up
  parked_shot all
  box=$(pixels changed typed all)
  [[ $box != none ]] || fail "the drag over the field selected nothing"
  local tx0 tx1 width
  read -r tx0 _ tx1 _ <<<"$box"
  width=$(( tx1 - tx0 ))
  (( tx0 < 90 && width > 100 )) || fail "the whole text's selection covers $box"

  # A drag from the field's start to the middle of the text selects up to the pointer only.
  local mid=$(( tx0 + width * 45 / 100 ))
  lone_click "$mid" 420
  parked_shot caret
  past_double_click
  point move 45 420
  point down
  glide 45 420 "$mid"
  point up
  parked_shot range
  box=$(pixels changed caret range)
  [[ $box != none ]] || fail "the drag selected nothing"
  read -r x0 _ x1 _ <<<"$box"
  (( x0 <= tx0 + 4 && x1 >= mid - 12 && x1 <= mid + 12 )) ||
    fail "the drag to $mid selected $box of a text at $tx0..$tx1"

  # A double click there selects the word "bravobravo", under half of the text's width.
  lone_click "$mid" 420
  parked_shot caret
  past_double_click
  point move "$mid" 420
  point down
  point up
  point down
  point up
  parked_shot word
  box=$(pixels changed caret word)
  [[ $box != none ]] || fail "the double click selected nothing"
  read -r x0 _ x1 _ <<<"$box"
  (( x0 > tx0 + width / 5 && x0 < mid && x1 > mid && x1 < tx1 - width / 5 )) ||
    fail "the double click at $mid selected $box of a text at $tx0..$tx1"

  # The edit without a change callback shows what was typed into it until the view is built
  # again, here for a wheel step outside every scroll region. The first edit lets the input
  # method go before this one takes it.
  lone_click 540 1600
  im_says inactive
  im_says active
  parked_shot plain
  type_in commit kept
  parked_shot kept
  changed_only_inside plain kept 40 1560 1040 1640 "the text typed into the edit without a callback"
  point move 540 1600
  point wheel 15
  parked_shot rebuilt
  box=$(pixels changed plain rebuilt)
  [[ $box == none ]] || fail "after the view was built again the screen differs in $box"

  # The focus leaves the edits for the button and comes back to the first edit, its caret at the
  # end: the input method is turned off and on again, and its text arrives.
  lone_click 190 300
  im_says inactive
  lone_click 1000 420
  im_says active
  type_in commit " again"
  within 3 grep -q '^text "alpha bravobravo charlie again"$' "$work/out" ||
    fail "after the focus came back: $(grep '^text' "$work/out" | tail -2)"

  exec {IM_IN}>&-
  wait "$im_pid" || fail "input method: $(cat "$work/im.err")"
  exec {IM_OUT}<&-
}

# The keys, on the text edit of 40..1040 × 380..460, after text_edit left its text there.
keys() {
  # A keyboard stays while the test types: each wtype run brings one of its own and takes it away
  # again, and keys typed before the application has made its wl_keyboard would be lost.
  lone_click 540 420
  wtype -k F24 -s 120000 &
  local holder=$!
  keyboard_entered

  # Control+A selects everything, BackSpace deletes it.
  wtype -M ctrl -k a -m ctrl -k BackSpace
  within 3 grep -qx 'text ""' "$work/out" || fail "Control+A, BackSpace: $(grep '^text' "$work/out" | tail -2)"
  parked_shot empty
  wtype hello
  within 3 grep -qx 'text "hello"' "$work/out" || fail "typing: $(grep '^text' "$work/out" | tail -3)"
  parked_shot hello
  changed_only_inside empty hello 40 380 1040 460 "the typed text"

  # A held key types once at the press, then once per interval after the delay the compositor
  # announced, for as long as the compositor says it was held. A repeat runs from the moment the
  # last one was handled, so a loop that other work keeps waiting types fewer, never more; a y
  # typed after the release shows that every repeat was handled.
  local hold=1500 rate delay typed pressed released held most start
  start=$(lines)
  wtype -P x -s "$hold" -p x
  wtype y
  within 10 grep -qx 'text "hellox*y"' "$work/out" || fail "x held, then y: $(grep '^text' "$work/out" | tail -1)"
  read -r rate delay < <(sed -n 's/.*wl_keyboard@[0-9]*\.repeat_info(\([0-9]*\), \([0-9]*\)).*/\1 \2/p' "$work/err" | tail -1)
  [[ -n $rate && $rate -gt 0 ]] || fail "no repeat_info from the compositor"
  # The first press and release since the hold began are x's; the log stamps each with the
  # microseconds at which the application read it (wtype's own key times are all one).
  key_time() {
    tail -n +$(( start + 1 )) "$work/err" |
      sed -n "s/^\[ *\([0-9]*\)\.\([0-9]*\)\] *wl_keyboard@[0-9]*\.key([0-9]*, [0-9]*, [0-9]*, $1).*/\1\2/p" | head -n 1
  }
  pressed=$(key_time 1)
  released=$(key_time 0)
  [[ -n $pressed && -n $released ]] ||
    fail "no press and release of x in the Wayland log: $(tail -n +$(( start + 1 )) "$work/err" | grep -m 4 'wl_keyboard')"
  # The stamps are 32 bits of microseconds. The press types one, the first repeat comes after the
  # delay, each next one an interval after the last.
  held=$(( (10#$released - 10#$pressed + (1 << 32)) % (1 << 32) ))
  typed=$(grep '^text ' "$work/out" | tail -1 | sed 's/^text "hello\(x*\)y"$/\1/')
  most=$(( 2 + (held - delay * 1000) * rate / 1000000 ))
  (( ${#typed} >= 2 && ${#typed} <= most )) ||
    fail "holding x for $(( held / 1000 )) ms at rate $rate, delay $delay typed ${#typed} (at most $most)"
  echo "repeat: ${#typed} characters in $(( held / 1000 )) ms at rate $rate, delay $delay (at most $most)"

  # A held Shift neither repeats nor changes what shows: nothing is drawn while it is held, nor
  # once the release has been taken.
  local mark commits
  settled
  mark=$(lines)
  wtype -P Shift_L -s "$hold" -p Shift_L
  within $hang logged_since "$mark" 'wl_keyboard@[0-9]*\.key([0-9]*, [0-9]*, [0-9]*, 0)' || fail "Shift's release never came"
  settled
  commits=$(tail -n +$((mark + 1)) "$work/err" | grep -c 'wl_surface@[0-9]*\.commit' || true)
  (( commits == 0 )) || fail "holding Shift for $hold ms drew $commits frames"

  # Shift+Tab takes the focus ring back to the switch (720..1020 × 260..340), Tab forth to the
  # edit.
  parked_shot edit_focused
  wtype -M shift -k Tab -m shift
  parked_shot switch_focused
  (( $(pixels changed_in edit_focused switch_focused 700 240 1040 360) > 0 )) || fail "Shift+Tab: no ring on the switch"
  wtype -k Tab
  parked_shot edit_again
  (( $(pixels changed_in switch_focused edit_again 700 240 1040 360) > 0 )) || fail "Tab: the switch kept its ring"
  (( $(pixels changed_in switch_focused edit_again 30 370 1050 470) > 0 )) || fail "Tab: the edit shows no focus"

  kill "$holder"
  wait "$holder" || true
}

sway_input() {
  rig_up --compositor sway
  start_app

  # The slider: from about 0.2 to about 0.8; every value reported is above the one before.
  point move 240 180
  point down
  glide 240 180 840
  point up
  within 2 grep -q '^slider commit' "$work/out" || fail "no commit: $(cat "$work/out")"
  /usr/bin/python3 - "$work/out" <<'PY' || fail "slider values: $(tr '\n' ' ' <"$work/out")"
import sys
lines = open(sys.argv[1]).read().split("\n")
values = [float(l.split()[1]) for l in lines if l.startswith("slider ") and "commit" not in l]
commit = [float(l.split()[2]) for l in lines if l.startswith("slider commit")]
levels = [float(l.split()[1]) for l in lines if l.startswith("level ")]
assert len(values) >= 10 and abs(values[0] - 0.2) < 0.06, values
assert all(b > a for a, b in zip(values, values[1:])), values
assert abs(values[-1] - 0.8) < 0.06 and commit and abs(commit[0] - values[-1]) < 0.011, (values, commit)
assert levels == values, (levels, values)
PY
  # The level the application took is drawn: the red bar reaches past 0.7 but not 0.9.
  settled
  shot level
  [[ $(pixels pixel level 740 115) == "255 0 0" ]] || fail "the level bar does not reach 0.7: $(pixels pixel level 740 115)"
  [[ $(pixels pixel level 940 115) != "255 0 0" ]] || fail "the level bar reaches 0.9"

  # A pointer that goes with its button down on the slider ends the press without a commit, and
  # a new pointer moving over the slider with no button held moves nothing.
  point move 600 180
  point down
  glide 600 180 500
  local moved mark
  mark=$(lines)
  moved=$(grep -c '^slider ' "$work/out")
  point drop
  point new
  glide 500 180 700
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'wl_pointer@[0-9]*\.motion([0-9]*, 700\.0*, 180\.0*)'" ||
    fail "the new pointer's motion never arrived: $(tail -n +$((mark + 1)) "$work/err" | grep wl_pointer | tail -3)"
  (( $(grep -c '^slider ' "$work/out") == moved )) ||
    fail "the slider moved with no button held: $(tail -n +$((moved + 1)) <(grep '^slider ' "$work/out") | tr '\n' ' ')"

  # The wheel scrolls the list, and only the list changes on screen.
  rest_at 600 800
  shot before
  mark=$(lines)
  point wheel 15
  point wheel 15
  within $hang eval '(( $(tail -n +$((mark + 1)) "$work/err" | grep -c "wl_pointer@[0-9]*\.axis(") >= 2 ))' ||
    fail "the wheel's steps never reached the application"
  settled
  shot after
  changed_only_inside before after 200 500 1040 1100 "the wheel"

  # A press on the button damages only the button, and so does its release. The first press moves
  # the focus there, which repaints everything.
  point move 190 300
  point down
  point up
  buttons_taken
  local step damage
  for step in down up; do
    mark=$(lines)
    point "$step"
    within 2 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'wl_surface@[0-9]*\.commit'" ||
      fail "the $step drew nothing"
    damage=$(tail -n +$((mark + 1)) "$work/err" | sed -n 's/.*damage_buffer(\([-0-9, ]*\)).*/\1/p')
    [[ $(wc -l <<<"$damage") == 1 && -n $damage ]] || fail "the $step sent damage '$damage'"
    IFS=', ' read -r dx dy dw dh <<<"$damage"
    (( dx >= 0 && dy >= 200 && dx + dw <= 400 && dy + dh <= 400 )) || fail "the $step damaged $damage"
  done

  # Idle with the pointer resting on the button, once nothing is due, not even its tooltip's
  # deadline: no CPU, no turn of the loop.
  within $hang shown_and_idle "$pid" "$work/err" forever || fail "the application never came to rest for good"
  local cpu0 wake0 cpu1 wake1
  cpu0=$(cpu_ns "$pid"); wake0=$(wakeups "$pid")
  sleep 5  # the idle time measured
  cpu1=$(cpu_ns "$pid"); wake1=$(wakeups "$pid")
  (( wake1 == wake0 )) || fail "idle: the loop woke $((wake1 - wake0)) times in 5 s"
  (( cpu1 - cpu0 < 10000000 )) || fail "idle: $(( (cpu1 - cpu0) / 1000 )) µs of CPU in 5 s"
  echo "idle: $(( (cpu1 - cpu0) / 1000 )) µs of CPU in 5 s"

  text_edit
  keys

  stop_app
}

# seat0 drags the slider from about 0.2 to 0.36, seat1 clicks Go (720..1020 × 1400..1500), and
# seat0 drags on to 0.56 and lets go: the values follow seat0's pointer throughout, Go is
# activated once, and seat0's release commits 0.56 once. Then seat0 clicks into the text edit
# and each seat's keyboard types into it: a surface has one focus, whichever seat typed.
sway_two_seats() {
  rig_up --compositor sway --second-seat
  start_app
  start_helper pointer1 "$pointer_helper" 1080 1920 seat1
  start_helper keys0 "$keyboard_helper"
  start_helper keys1 "$keyboard_helper" seat1
  # Each seat's devices are the application's, its keyboards with their keymaps, before the first
  # press; a key typed while the application makes its wl_keyboard is lost.
  within 5 bash -c "(( \$(grep -c 'wl_seat@[0-9]*\.get_pointer' '$work/err') == 2 &&
                       \$(grep -c 'wl_keyboard@[0-9]*\.keymap' '$work/err') == 2 ))" ||
    fail "not a wl_pointer and a keyboard with its keymap for each seat: $(grep 'get_pointer\|keymap' "$work/err")"

  point move 240 180
  point down
  glide 240 180 400
  tell pointer1 move 870 1450
  tell pointer1 down
  tell pointer1 up
  within 2 grep -qx go "$work/out" || fail "seat1's click on Go: $(tail -3 "$work/out")"
  glide 400 180 600
  point up
  within 2 grep -q '^slider commit' "$work/out" || fail "seat0's release committed nothing: $(tr '\n' ' ' <"$work/out")"

  lone_click 540 420
  tell keys0 type a
  within 3 grep -qx 'text "a"' "$work/out" || fail "seat0's keyboard: $(grep '^text' "$work/out" | tail -2)"
  tell keys1 type b
  within 3 grep -qx 'text "ab"' "$work/out" || fail "seat1's keyboard: $(grep '^text' "$work/out" | tail -2)"
  # What the release and the click could have said twice is in by now, before the typed keys.
  /usr/bin/python3 - "$work/out" <<'PY' || fail "two seats: $(tr '\n' ' ' <"$work/out")"
import sys
lines = [l for l in open(sys.argv[1]).read().split("\n") if l.startswith(("slider", "go"))]
go = lines.index("go")
values = [float(l.split()[1]) for l in lines if l.startswith("slider ") and "commit" not in l]
before = [float(l.split()[1]) for l in lines[:go] if l.startswith("slider ")]
commits = [float(l.split()[2]) for l in lines if l.startswith("slider commit")]
assert lines.count("go") == 1, lines
assert before and abs(before[-1] - 0.36) < 0.03, before
assert all(b > a for a, b in zip(values, values[1:])), values
assert len(values) > len(before) + 5 and abs(values[-1] - 0.56) < 0.03, values
assert len(commits) == 1 and abs(commits[0] - values[-1]) < 0.011, commits
PY

  stop_helper pointer1
  stop_helper keys0
  stop_helper keys1
  stop_app
}

(sway_input) || fail "input under sway"
(sway_two_seats) || fail "two seats on one surface under sway"
echo "input: sway passes, with one seat and with two"
