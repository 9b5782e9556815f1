# The clipboard under sway, with wl-clipboard as the other client. Text copied with wl-copy
# becomes the test application's clipboard as soon as the selection changes, and Control+V and
# the context menu's Paste insert it into the focused edit (its change callback and the screen).
# Text selected in the edit and copied with Control+C is what wl-paste prints, 1 MiB of it too,
# and the application does not read its own selection back. Control+C in a password edit leaves
# the clipboard as it was. A wl-paste that stops reading does not freeze the screen: a slider
# drag still reaches the application and the screen.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-clipboard-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

last_text() { grep '^text ' "$work/out" | tail -1; }
clipboard_is() { [[ $(timeout 5 wl-paste -n 2>/dev/null) == "$1" ]]; }
ctrl() { wtype -M ctrl -k "$1" -m ctrl; }
# wl-copy serves its selection in the background until the compositor goes: away from the test's
# output, which ctest waits on.
copy() { wl-copy "$@" >/dev/null 2>>"$work/copy.err"; }
# The pipes the application holds open, one a line.
pipes() { find "/proc/$pid/fd" -lname 'pipe:*' -printf '%l\n' 2>/dev/null | sort; }
# Copies with wl-copy (arguments and standard input as copy's) and waits until the application
# has read the new selection whole: it asked for it and closed the pipe it read it from (a paste
# takes the text read last, and never waits for a read).
copied_in() {
  local mark before
  mark=$(lines)
  before=$(pipes)
  copy "$@"
  within $hang logged_since "$mark" 'wl_data_offer@[0-9]*\.receive("text/plain;charset=utf-8"' ||
    fail "the new selection was not read"
  within $hang eval '[[ -z $(comm -13 <(echo "$before") <(pipes)) ]]' || fail "the read of the new selection never ended"
}

# The text edit spans 40..1040 × 380..460, the password edit 40..1040 × 1780..1860.
clipboard() {
  rig_up --compositor sway
  start_app
  lone_click 540 420
  # One keyboard for the whole test: each wtype run brings one of its own and takes it away again.
  wtype -k F24 -s 300000 &
  holder=$! stalled=
  # The holder sleeps, and the stalled reader below is stopped: neither leaves with the compositor.
  trap 'kill -KILL $holder $stalled 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  keyboard_entered

  # Another client's selection is read when it is announced, not when it is pasted.
  parked_shot empty
  copied_in "from outside"
  ctrl v
  within 3 grep -qx 'text "from outside"' "$work/out" || fail "Control+V: $(last_text)"
  parked_shot pasted
  changed_only_inside empty pasted 40 380 1040 460 "the pasted text"

  # The context menu's Paste, in the emptied edit: the menu opens at the press, 180 × 176, its
  # third row of 44 is Paste.
  ctrl a
  wtype -k BackSpace
  within 3 grep -qx 'text ""' "$work/out" || fail "Control+A, BackSpace: $(last_text)"
  copied_in "from the menu"
  point move 300 420
  point right
  lone_click 390 530
  within 3 grep -qx 'text "from the menu"' "$work/out" || fail "the menu's Paste: $(last_text)"

  # Control+C: the selected text is the selection other clients read, and ours is not read back.
  local mark
  ctrl a
  wtype -k BackSpace
  wtype "copied inside"
  within 3 grep -qx 'text "copied inside"' "$work/out" || fail "typing: $(last_text)"
  mark=$(lines)
  ctrl a
  ctrl c
  within 3 clipboard_is "copied inside" || fail "after Control+C wl-paste prints '$(timeout 5 wl-paste -n)'"
  # The compositor announces the new selection to the application too.
  within $hang logged_since "$mark" 'wl_data_device@[0-9]*\.selection(' || fail "the new selection was not announced"
  settled
  logged_since "$mark" 'wl_data_offer@[0-9]*\.receive' && fail "the application read its own selection back"

  # Control+C in the password edit offers nothing, also once a key typed after it was taken.
  lone_click 540 1820
  wtype secret
  within 3 grep -qx 'password "secret"' "$work/out" || fail "the password edit took no text: $(tail -2 "$work/out")"
  ctrl a
  ctrl c
  wtype x
  within $hang grep -qx 'password "x"' "$work/out" || fail "the key after Control+C was not taken: $(tail -2 "$work/out")"
  settled
  clipboard_is "copied inside" || fail "Control+C in a password edit changed the clipboard to '$(timeout 5 wl-paste -n)'"

  # 1 MiB both ways: wl-copy's text pasted, a Z typed after it, all of it copied back.
  /usr/bin/python3 -c 'import sys; sys.stdout.write("0123456789abcdef" * 65536)' >"$work/big"
  printf Z >>"$work/big"
  head -c 1048576 "$work/big" >"$work/mib"
  copied_in <"$work/mib"
  lone_click 540 420
  ctrl a
  ctrl v
  within 10 grep -q '^text "0123456789abcdef.*f"$' "$work/out" || fail "1 MiB was not pasted"
  wtype -k End Z
  within 10 grep -q '^text "0123.*fZ"$' "$work/out" || fail "no Z after the pasted MiB"
  ctrl a
  ctrl c
  within 10 bash -c "timeout 10 wl-paste -n | cmp -s - '$work/big'" || fail "wl-paste does not print the copied MiB"

  # A reader that stops: wl-paste, and the cat it hands the pipe to, stopped once the send has
  # begun. The send waits, the loop does not.
  mark=$(lines)
  mkfifo "$work/unread"
  exec {unread}<>"$work/unread"
  wl-paste >"$work/unread" {unread}<&- &
  stalled=$!
  within 3 logged_since "$mark" 'wl_data_source@[0-9]*\.send' || fail "no send for the stalled reader"
  kill -STOP "$stalled"
  stalled="$stalled $(pgrep -P "$stalled" || true)"
  kill -STOP $stalled
  settled
  shot before_drag
  slider_drag_arrives 3 || fail "the slider drag did not reach the application while a reader stalled"
  settled
  shot after_drag
  [[ $(pixels changed before_drag after_drag) != none ]] || fail "the screen froze while a reader stalled"
  kill -KILL $stalled
  exec {unread}<&-

  kill "$holder"
  stop_app
}

(clipboard) || fail "the clipboard under sway"
echo "clipboard: sway passes"
