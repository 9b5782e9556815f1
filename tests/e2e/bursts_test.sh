# Bursts that other clients make sway send to the test application. libwayland's server drops a
# client whose socket it finds full, so a burst must be read while it comes:
# - 2,500 requests for the application's selection, from a client that never reads the pipes:
#   the application stays connected and wl-paste still gets its text;
# - 10,000 commits of an input method, sent as fast as sway takes them: every letter reaches
#   the text edit, and a slider drag still reaches the application afterwards;
# - selections offering 2,000 and 7,000 types, which sway writes to each client at once: after
#   the first the application stays and pastes the selection that follows; the second is more
#   than sway's socket to a client holds, written in about a millisecond, so that a client keeps
#   its connection only when its reading thread runs within that time, which on a loaded machine
#   none does every time (a GTK 3 entry, which does not read while sway writes, never does;
#   bench/selection_burst.sh counts how often each client does): the application either stays
#   and pastes, or says it lost the connection and ends in order.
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
  # One keyboard for the whole test: each wtype run brings one of its own and takes it away again.
  # It is there before the application starts, as the pointer is, so that the application has
  # its wl_keyboard before the first key: a key pressed while it makes one comes in its enter,
  # as held, and is not typed. Not holding the input method's input open, which would keep it
  # from ending.
  wtype -k F24 -s 300000 {IM_IN}>&- {IM_OUT}<&- &
  holder=$!
  trap 'kill -KILL $holder 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  within 5 bash -c 'swaymsg -t get_inputs | grep -q "\"type\": \"keyboard\""' || fail "wtype's keyboard never came"
  shot empty
  env TOVIK_FORCE_SOFTWARE=1 "$app" >"$work/out" 2>"$work/err" {IM_IN}>&- {IM_OUT}<&- \
    {POINTER[0]}<&- {POINTER[1]}>&- &
  pid=$!
  drawn() { shot drawn && [[ $(pixels changed empty drawn) != none ]]; }
  within 10 drawn || fail "the application never drew: $(tail -3 "$work/err")"
  lone_click 540 420
  read -r -t 10 reply <&"$IM_OUT" || fail "the edit never activated the input method: $(tail -3 "$work/err")"
  [[ $reply == active ]] || fail "input method: '$reply' where 'active' was due"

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

  # 2,000 types, then 7,000: sway writes them to the application all at once, the second time
  # more than its socket to a client holds.
  # The slider drag took the focus: the edit gets it back.
  lone_click 540 420
  offered 2,000
  pasted_after 2,000 ||
    { connected "2,000 offered types"; fail "after 2,000 offered types the next selection did not paste: $(last_text | cut -c1-80)"; }
  connected "2,000 offered types"
  offered 7,000
  if pasted_after 7,000; then
    connected "7,000 offered types"
    kill "$holder"
    stop_app
    return
  fi
  within 5 dropped || fail "after 7,000 offered types the next selection did not paste: $(last_text | cut -c1-80)"
  echo "bursts: sway dropped the application for 7,000 offered types" >&2
  kill "$holder"
  exec {POINTER[1]}>&-
  wait "$POINTER_PID" || fail "pointer helper: $(cat "$work/pointer.err")"
  local status=0
  wait "$pid" || status=$?
  grep -q '^tovik: wayland connection lost' "$work/err" && (( status == 0 )) ||
    fail "dropped for 7,000 offered types, the application ended with status $status: $(grep -v '^\[' "$work/err" | tail -3)"
}

# Offers a selection of $1 types.
offered() {
  hostile_start offer "${1//,/}"
  # The offering client reads its own offer as a plain client does, and sway may drop it: what
  # counts is that sway took the selection, whose offer it writes to the application in the
  # same go.
  within 30 bash -c "grep -qx offered '$work/hostile.out' || ! '$rig' running $hostile_pid" ||
    fail "hostile_client: no offer of $1 types"
  exec {HOSTILE_IN}>&-
  wait "$hostile_pid" || grep -qx 'hostile_client: the connection failed' "$work/hostile.err" ||
    fail "hostile_client: $(cat "$work/hostile.err")"
}

# Copies a text and pastes it into the edit; fails when the edit does not show it.
pasted_after() {
  local text="after $1 types"
  wl-copy "$text" >/dev/null 2>>"$work/copy.err"
  within 5 bash -c "[[ \$(timeout 5 wl-paste -n 2>/dev/null) == '$text' ]]" || fail "wl-copy did not take the selection"
  ctrl a
  ctrl v
  within 5 grep -qx "text \"$text\"" "$work/out"
}

(bursts) || fail "bursts under sway"
echo "bursts: sway passes"
