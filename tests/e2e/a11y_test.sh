# The accessibility bridge under sway, with pyatspi as the assistive technology. The test
# application draws its frame while the bus says assistive technologies are off; once they are
# turned on, the client (connecting only then, after the last frame) reads the whole tree, not the
# one-node tree the bridge starts with. Its slider set through Value calls on_change and
# on_commit, its entry focused through Action reads back through Text what the input-method
# helper typed into it and set through EditableText calls on_change, a focus request is answered
# with a focus event and told again once a keyboard enters the window, Tab moves the focus with
# the events a listener hears, Up moves the vertical slider it reached, which the tree says is
# vertical, typed characters are published one insertion each while a keystroke listener
# registered with the registry hears every key and keeps the one it consumes from the entry, and
# each step is a fresh client, so stopping and restarting the client loses nothing, nor does
# restarting the registry: the application is listed again with its widgets. Beamlet, started
# the same way, shows its frame named by its app id with its pictures and its address.
source "$(dirname "$0")/lib.sh"
app=${TOVIK_BUILD_DIR:?}/tests/e2e/input_test_app
input_method=$TOVIK_BUILD_DIR/tests/e2e/input_method
beamlet=$TOVIK_BUILD_DIR/beamlet/beamlet
client=$(dirname "$0")/a11y_client.py
app_id=org.example.tovik-input-test
work=$(mktemp -d /tmp/tovik-a11y-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

atspi_enabled() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}

client() { /usr/bin/python3 "$client" "$@" 2>>"$work/client.err"; }

# Text typed into the entry through the input-method helper reads back through Text. The entry
# takes the focus through its focus action.
typed_text() {
  mkfifo "$work/im.in" "$work/im.out"
  "$input_method" <"$work/im.in" >"$work/im.out" 2>"$work/im.err" &
  local im_pid=$! reply heard
  exec {im_in}>"$work/im.in" {im_out}<"$work/im.out"
  heard=$(client focus "$app_id" entry "") || fail "focus on the entry: $(cat "$work/client.err")"
  [[ $heard == "focused entry " ]] || fail "heard '$heard'"
  read -r -t 5 reply <&"$im_out" || fail "the input method was never activated: $(cat "$work/im.err")"
  [[ $reply == active ]] || fail "input method: $reply"
  within 3 grep -q 'zwp_text_input_v3@[0-9]*\.enter' "$work/err" || fail "the text input was never entered"
  echo "commit typed wörds" >&"$im_in"
  read -r -t 5 reply <&"$im_out" && [[ $reply == sent ]] || fail "input method: $reply $(cat "$work/im.err")"
  within 3 grep -qx 'text "typed wörds"' "$work/out" || fail "no change line: $(grep '^text' "$work/out")"
  [[ $(client text "$app_id") == "typed wörds" ]] || fail "the entry reads '$(client text "$app_id")'"
  exec {im_in}>&-
  wait "$im_pid" || fail "input method: $(cat "$work/im.err")"
  exec {im_out}<&-
}

# The registry stops and starts again: within 3 s the desktop lists the application again, with
# its widgets.
registry_restart() {
  local registry
  registry=$(awk '$1 == "at-spi2-registryd" {pid = $2} END {print pid}' "$TOVIK_RIG_DIR/pids")
  kill -TERM "$registry"
  within 5 eval '! "$rig" running "$registry"' || fail "the registry did not stop"
  /usr/libexec/at-spi2-registryd --use-gnome-session=false >"$work/registryd.log" 2>&1 </dev/null &
  echo "at-spi2-registryd $!" >>"$TOVIK_RIG_DIR/pids"
  A11Y_CLIENT_WAIT=3 client tree "$app_id" >"$work/tree" || fail "after the registry's restart: $(cat "$work/client.err")"
  grep -qxF "entry|" "$work/tree" || fail "no entry after the registry's restart: $(cat "$work/tree")"
}

# A keyboard comes to the seat: the window, which has it now, tells again that the entry focused
# before has the focus. Then Tab moves the focus to the vertical slider: a listening client hears
# the entry lose the focused state, the slider gain it and the focus event.
tab_moves_focus() {
  client listen "$app_id" >"$work/events" &
  local listener=$!
  helpers+=($listener)
  within 5 grep -qx listening "$work/events" || fail "the listener never started: $(cat "$work/client.err")"
  # The keyboard stays for the steps after this one.
  wtype -k F24 -s 60000 &
  helpers+=($!)
  within 5 grep -q 'wl_keyboard@[0-9]*\.enter' "$work/err" || fail "the keyboard never entered"
  within 3 grep -qx 'focus:|entry||0' "$work/events" || fail "the entry's focus was not told again: $(cat "$work/events")"
  wtype -k Tab
  within 3 grep -q '^focus:|slider' "$work/events" || fail "no focus event after Tab: $(cat "$work/events")"
  local heard
  heard=$(tail -n +2 "$work/events")
  [[ $heard == $'object:state-changed:focused|entry||1\nfocus:|entry||0\nobject:state-changed:focused|entry||0\nobject:state-changed:focused|slider||1\nfocus:|slider||0' ]] ||
    fail "Tab: $heard"
  kill "$listener"
  wait "$listener" 2>/dev/null || true
}

# With the focus on the vertical slider Tab left it on, Up moves it a step, through its change
# callback; the tree says which slider is vertical. The keyboard is the one Tab came from.
slider_keys() {
  wtype -k Up
  within 3 grep -qx 'vertical 0.55' "$work/out" || fail "Up did not move the vertical slider: $(grep '^vertical' "$work/out")"
  local states
  states=$(client states "$app_id" slider "" 1) || fail "states: $(cat "$work/client.err")"
  [[ " $states " == *" vertical "* && " $states " != *" horizontal "* ]] || fail "the vertical slider: $states"
  states=$(client states "$app_id" slider "" 0) || fail "states: $(cat "$work/client.err")"
  [[ " $states " == *" horizontal "* && " $states " != *" vertical "* ]] || fail "the horizontal slider: $states"
}

# Characters typed into the emptied entry are published one by one, each once, as an insertion at its
# own offset (the second as insert 1, 1, "i"), never as the whole text again. A keystroke listener
# registered through the registry hears each key first, with its keysym and text, and the key it
# consumes (x) never reaches the entry. The keyboard is still the one Tab came from, and it goes
# at the end. Each key is typed once the one before was heard, as a person types who reads the
# echo.
typed_characters() {
  local heard
  heard=$(client focus "$app_id" entry "") || fail "focus on the entry: $(cat "$work/client.err")"
  client set-text "$app_id" "" || fail "set-text: $(cat "$work/client.err")"
  within 3 grep -qx 'text ""' "$work/out" || fail "the entry was not emptied: $(grep '^text' "$work/out")"
  client listen-text "$app_id" >"$work/text-events" &
  helpers+=($!)
  within 5 grep -qx listening "$work/text-events" || fail "the listener never started: $(cat "$work/client.err")"
  client keys "$app_id" x >"$work/keys" &
  helpers+=($!)
  within 5 grep -qx listening "$work/keys" || fail "the keystroke listener never started: $(cat "$work/client.err")"
  wtype h
  within 3 grep -qx 'object:text-changed:insert|entry|0|1|h' "$work/text-events" ||
    fail "no insertion of the first character: $(cat "$work/text-events")"
  wtype x
  within 3 grep -qx 'release|120|x' "$work/keys" || fail "the listener did not hear x: $(cat "$work/keys")"
  wtype i
  within 3 grep -qx 'object:text-changed:insert|entry|1|1|i' "$work/text-events" ||
    fail "no insertion of the second character: $(cat "$work/text-events")"
  # One event per change: all that the first change sent came before the second's.
  [[ $(sed -n '/|entry|1|1|i$/q;/^object:text-changed/p' "$work/text-events") == 'object:text-changed:insert|entry|0|1|h' ]] ||
    fail "a change was told more than once: $(cat "$work/text-events")"
  within 3 grep -qx 'text "hi"' "$work/out" || fail "the typing did not arrive: $(grep '^text' "$work/out")"
  ! grep -q '|entry|0|2|hi$' "$work/text-events" || fail "the whole text was published again: $(cat "$work/text-events")"
  ! grep -q '^text "hx' "$work/out" || fail "the consumed key reached the entry: $(grep '^text' "$work/out")"
  within 3 grep -qx 'release|105|i' "$work/keys" || fail "the listener did not hear i: $(cat "$work/keys")"
  heard=$(grep -v '|F24$' "$work/keys")
  [[ $heard == $'listening\npress|104|h\nrelease|104|h\npress|120|x\nrelease|120|x\npress|105|i\nrelease|105|i' ]] ||
    fail "the keystroke listener heard: $heard"
  kill "${helpers[@]}" 2>/dev/null || true
  wait "${helpers[@]}" 2>/dev/null || true
  helpers=()
}

run() {
  rig_up
  helpers=()  # clients a step leaves running, stopped with the rig
  trap 'kill "${helpers[@]}" 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"; rm -rf "$work"' EXIT
  atspi_enabled false
  TOVIK_FORCE_SOFTWARE=1 WAYLAND_DEBUG=client "$app" >"$work/out" 2>"$work/err" &
  local pid=$!
  within 10 grep -q 'damage_buffer' "$work/err" || fail "the application never drew: $(tail -5 "$work/err")"
  # The last frame is shown; nothing draws any more.
  within $hang shown_and_idle "$pid" "$work/err" || fail "the application never came to rest"
  local commits
  commits=$(grep -c 'wl_surface@[0-9]*\.commit' "$work/err")
  atspi_enabled true

  client tree "$app_id" >"$work/tree" || fail "tree: $(cat "$work/client.err")"
  local line
  for line in "frame|$app_id" "push button|Press" "check box|Check" "toggle button|Switch" "slider|" "entry|" \
      "progress bar|" "label|row 0"; do
    grep -qxF "$line" "$work/tree" || fail "no '$line' in the tree: $(head -20 "$work/tree")"
  done
  (( $(grep -c '^slider|' "$work/tree") == 2 )) || fail "not two sliders: $(cat "$work/tree")"
  (( $(grep -c 'wl_surface@[0-9]*\.commit' "$work/err") == commits )) || fail "the tree needed a redraw"
  registry_restart

  client set-value "$app_id" slider 0 0.6 || fail "set-value: $(cat "$work/client.err")"
  within 3 grep -qx 'level 0.60' "$work/out" || fail "the slider's value did not arrive: $(cat "$work/out")"
  grep -qx 'slider 0.60' "$work/out" || fail "no on_change for the slider: $(cat "$work/out")"
  grep -qx 'slider commit 0.60' "$work/out" || fail "no on_commit for the slider: $(cat "$work/out")"

  typed_text
  tab_moves_focus
  slider_keys
  typed_characters

  client set-text "$app_id" "héllo" || fail "set-text: $(cat "$work/client.err")"
  within 3 grep -qx 'text "héllo"' "$work/out" || fail "the entry's text did not arrive: $(cat "$work/out")"

  local heard
  heard=$(client focus "$app_id" "push button" Press) || fail "focus: $(cat "$work/client.err")"
  [[ $heard == "focused push button Press" ]] || fail "heard '$heard'"

  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  (( status == 0 )) || fail "exit status $status: $(grep -v '^\[' "$work/err" | tail -3)"

  atspi_enabled false
  NO_COLOR=1 TOVIK_FORCE_SOFTWARE=1 TOVIK_THEMES_DIR="$src/themes" WAYLAND_DEBUG=client "$beamlet" >"$work/beamlet.out" 2>"$work/beamlet.err" &
  pid=$!
  within 10 grep -q 'damage_buffer' "$work/beamlet.err" || fail "Beamlet never drew: $(tail -5 "$work/beamlet.err")"
  within $hang shown_and_idle "$pid" "$work/beamlet.err" || fail "Beamlet never came to rest"
  atspi_enabled true
  client tree com.velquin.Beamlet >"$work/tree" || fail "Beamlet's tree: $(cat "$work/client.err")"
  grep -qxF "frame|com.velquin.Beamlet" "$work/tree" || fail "no Beamlet frame: $(cat "$work/tree")"
  grep -q '^image|' "$work/tree" || fail "no image in Beamlet's tree: $(cat "$work/tree")"
  grep -qE '^label\|http://[0-9.]+:8080$' "$work/tree" || fail "no address in Beamlet's tree: $(cat "$work/tree")"
  kill -TERM "$pid"
  wait "$pid" || fail "Beamlet's exit status $?"
}

run
echo "a11y: ok"
