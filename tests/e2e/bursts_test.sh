# Bursts that other clients make sway send to the test application. libwayland's server drops a
# client whose socket it finds full, so a burst must be read while it comes:
# - 2,500 requests for the application's selection, from a client that never reads the pipes:
#   the application stays connected and wl-paste still gets its text;
# - 10,000 commits of an input method, sent as fast as sway takes them: every letter reaches
#   the text edit, and a slider drag still reaches the application afterwards;
# - a selection offering 2,000 types, the last of them text: the application stays and pastes it;
# - a selection offering 10,000 types. Sway writes all of them to each client at once, more than
#   its socket to a client holds, before a client can read much, so a plain client is dropped too
#   unless it happens to read in time: the application either stays or ends cleanly.
# All at the priority a user's program has.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
hostile=$TOVIK_BUILD_DIR/tests/e2e/hostile_client
input_method=$TOVIK_BUILD_DIR/tests/e2e/input_method
work=$(mktemp -d /tmp/tovik-bursts-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

last_text() { grep '^text ' "$work/out" | tail -1; }
ctrl() { wtype -M ctrl -k "$1" -m ctrl; }
all_committed() { [[ $(tail -n 1 "$work/out") == "$want" ]]; }
dropped() { grep -q 'wayland connection lost' "$work/err" || ! "$rig" running "$pid"; }
connected() {
  ! dropped || fail "$1: the application was dropped: $(grep -v '^\[' "$work/err" | tail -3)"
}

# Starts `hostile_client ARGS...` with its standard input on a FIFO, so that it holds what it
# made until hostile_stop; its output goes to $work/hostile.out.
hostile_start() {
  rm -f "$work/hostile.in"
  mkfifo "$work/hostile.in"
  "$hostile" "$@" <"$work/hostile.in" >"$work/hostile.out" 2>"$work/hostile.err" {IM_IN}>&- &
  hostile_pid=$!
  exec {HOSTILE_IN}>"$work/hostile.in"
}
hostile_says() { within "$1" grep -qx "$2" "$work/hostile.out"; }
hostile_stop() {
  exec {HOSTILE_IN}>&-
  wait "$hostile_pid" || fail "hostile_client: $(cat "$work/hostile.err")"
}

bursts() {
  rig_up --compositor sway
  # Without libwayland's log: a write to standard error for every event is slower than sway
  # relays an input method's commits, and the test is about the toolkit's pace.
  # The pointer is there before the application starts, so that the application has made its
  # wl_pointer by the time it draws (the seat's capabilities come before the configure).
  coproc POINTER { exec "$pointer_helper" 1080 1920 2>"$work/pointer.err"; }
  local reply
  read -r -t 5 reply <&"${POINTER[0]}" || fail "pointer helper did not start: $(cat "$work/pointer.err")"
  # The input method is there before the edit takes the focus, which activates it: it says
  # "active" once the focused edit enables its text input.
  mkfifo "$work/im.in" "$work/im.out"
  "$input_method" <"$work/im.in" >"$work/im.out" 2>"$work/im.err" &
  local im_pid=$!
  exec {IM_IN}>"$work/im.in" {IM_OUT}<"$work/im.out"
  shot empty
  env TOVIK_FORCE_SOFTWARE=1 "$app" >"$work/out" 2>"$work/err" {IM_IN}>&- {IM_OUT}<&- \
    {POINTER[0]}<&- {POINTER[1]}>&- &
  pid=$!
  drawn() { shot drawn && [[ $(pixels changed empty drawn) != none ]]; }
  within 10 drawn || fail "the application never drew: $(tail -3 "$work/err")"
  lone_click 540 420
  read -r -t 10 reply <&"$IM_OUT" || fail "the edit never activated the input method: $(tail -3 "$work/err")"
  [[ $reply == active ]] || fail "input method: '$reply' where 'active' was due"
  # One keyboard for the whole test: each wtype run brings one of its own and takes it away again.
  # Not holding the input method's input open, which would keep it from ending.
  wtype -k F24 -s 300000 {IM_IN}>&- &
  holder=$! watcher=
  trap 'kill -KILL $holder $watcher 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  sleep 1

  # 2,500 requests for our selection whose pipes are never read.
  wtype "ours"
  within 5 grep -qx 'text "ours"' "$work/out" || fail "typing: $(last_text)"
  ctrl a
  ctrl c
  within 5 bash -c '[[ $(timeout 5 wl-paste -n 2>/dev/null) == ours ]]' ||
    fail "the application's selection did not reach wl-paste"
  hostile_start paste 2500
  hostile_says 30 "requested 2500" || { connected "2,500 unread paste requests"; fail "hostile_client: $(cat "$work/hostile.err")"; }
  connected "2,500 unread paste requests"
  # Requests past the writes in flight are refused until those end, a turn later.
  within 10 bash -c '[[ $(timeout 5 wl-paste -n 2>/dev/null) == ours ]]' ||
    { connected "2,500 unread paste requests"; fail "wl-paste does not read the selection after 2,500 unread requests"; }
  hostile_stop
  connected "2,500 unread paste requests"

  # 10,000 commits of one letter each into the emptied edit.
  wtype -k BackSpace
  within 5 grep -qx 'text ""' "$work/out" || fail "BackSpace: $(last_text)"
  echo "burst 10000 x" >&"$IM_IN"
  # Each wtype run's keyboard moves the keyboard focus, which deactivates and activates the
  # input method again.
  until read -r -t 60 reply <&"$IM_OUT" && [[ $reply == sent ]]; do
    [[ $reply == active || $reply == inactive ]] || fail "input method: '$reply' where 'sent' was due: $(cat "$work/im.err")"
  done
  want="text \"$(printf 'x%.0s' {1..10000})\""
  within 60 all_committed ||
    { connected "10,000 commits"; fail "after 10,000 commits the text holds $(last_text | tr -cd x | wc -c) letters"; }
  connected "10,000 commits"
  exec {IM_IN}>&-
  wait "$im_pid" || fail "input method: $(cat "$work/im.err")"

  # Still answering: a drag of the slider reaches the application.
  slider_drag_arrives 5 || fail "the slider drag did not reach the application"

  # 2,000 types, which sway writes to the application all at once: it stays connected, and
  # pastes the selection that follows.
  hostile_start offer 2000
  hostile_says 10 offered || { connected "2,000 offered types"; fail "hostile_client: $(cat "$work/hostile.err")"; }
  sleep 1
  hostile_stop
  connected "2,000 offered types"
  wl-copy "after 2,000 types" >/dev/null 2>>"$work/copy.err"
  sleep 1
  # The slider drag took the focus: the edit gets it back.
  lone_click 540 420
  ctrl a
  ctrl v
  within 5 grep -qx 'text "after 2,000 types"' "$work/out" ||
    { connected "2,000 offered types"; fail "after 2,000 offered types the next selection did not paste: $(last_text | cut -c1-80)"; }

  # 10,000 types: sway writes them to every client at once, more than its socket to a client
  # holds, and drops a client that has not read enough of it by then: wl-paste watching the same
  # selection survives it only now and then, by how soon it gets to read. Whichever way it goes
  # for the application, it goes cleanly: it stays and pastes the next selection, or it says the
  # connection is lost and ends of its own accord with status 0.
  hostile_start offer 10000
  sleep 3
  exec {HOSTILE_IN}>&-
  wait "$hostile_pid" || true
  wl-copy "after the burst" >/dev/null 2>>"$work/copy.err"
  sleep 1
  if ! dropped; then
    ctrl a
    ctrl v
    within 5 grep -qx 'text "after the burst"' "$work/out" || { connected "10,000 offered types"; fail "after 10,000 offered types the next selection did not paste: $(last_text | cut -c1-80)"; }
    echo "bursts: the application survived 10,000 offered types"
    kill "$holder"
    stop_app
  else
    kill "$holder"
    local status=0
    wait "$pid" || status=$?
    (( status == 0 )) || fail "dropped by 10,000 offered types, the application ended with status $status: $(grep -v '^\[' "$work/err" | tail -3)"
    echo "bursts: 10,000 offered types are more than sway let the application take: a limit of the compositor"
  fi
}

(bursts) || fail "bursts under sway"
echo "bursts: sway passes"
