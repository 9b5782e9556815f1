#!/usr/bin/env bash
# What an input method user sees and what the input method is told, under sway with the
# input-method helper: a composition is drawn in the text edit and reaches no change callback,
# its commit does, a composition ended without a commit leaves the edit as it was, and the
# caret's rectangle goes to the input method after the click into the edit, after the
# composition's cursor moved and after each commit, each state request before its commit. Moved
# from one edit to the next, the input method is deactivated, then activated again. A password
# edit shows no composition and tells no text. The edit spans 40..1040 × 380..460, the
# password edit 40..1040 × 1780..1860.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-ime-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The text-input requests of the Wayland log after line $1, as "request(args)".
requests_after() {
  tail -n +$(( $1 + 1 )) "$work/err" | sed -n 's/.*-> zwp_text_input_v3@[0-9]*\.\([a-z_]*(.*)\)$/\1/p'
}
# The x of the last caret rectangle sent after line $1.
last_caret_x() { requests_after "$1" | sed -n 's/^set_cursor_rectangle(\([-0-9]*\),.*/\1/p' | tail -1; }
# Fails unless the last text-input request after line $1 is a commit: the state went out before it.
ends_committed() { [[ $(requests_after "$1" | tail -1) == "commit()" ]] || fail "$2: $(requests_after "$1" | tr '\n' ' ')"; }

compose() {
  rig_up --compositor sway
  start_app
  start_input_method

  # The click into the empty edit: its caret at the text's start, 20 pixels in, and its empty text.
  local mark x
  mark=$(lines)
  lone_click 540 420
  im_says active
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'zwp_text_input_v3@[0-9]*\.set_cursor_rectangle(60, '" ||
    fail "no caret rectangle after the click: $(requests_after "$mark" | tr '\n' ' ')"
  requests_after "$mark" | grep -qx 'set_surrounding_text("", 0, 0)' || fail "no surrounding text after the click"
  ends_committed "$mark" "the click"
  parked_shot focused

  # The composition shows in the edit, its caret at the composition's end, and reaches no callback.
  mark=$(lines)
  type_in preedit 5 5 nihao
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'set_cursor_rectangle'" ||
    fail "no caret rectangle for the composition's cursor"
  x=$(last_caret_x "$mark")
  (( x > 60 )) || fail "the composition's cursor is told at $x"
  ends_committed "$mark" "the composition"
  parked_shot composing
  changed_only_inside focused composing 40 380 1040 460 "the composition"
  requests_after "$mark" | grep -q set_surrounding_text && fail "the composition was told as the edit's text"
  grep -q '^text ' "$work/out" && fail "the composition reached the change callback: $(grep '^text ' "$work/out")"

  # Its commit replaces it: the text reaches the callback, the input method hears it as its own
  # change, and the caret's new place.
  mark=$(lines)
  type_in commit 你好
  within 3 grep -qx 'text "你好"' "$work/out" || fail "no change line: $(grep '^text' "$work/out")"
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'set_text_change_cause(0)'" ||
    fail "the commit was not told: $(requests_after "$mark" | tr '\n' ' ')"
  requests_after "$mark" | grep -qx 'set_surrounding_text("你好", 6, 6)' || fail "no surrounding text after the commit"
  x=$(last_caret_x "$mark")
  [[ -n $x ]] && (( x > 60 )) || fail "no caret rectangle after the commit: $(requests_after "$mark" | tr '\n' ' ')"
  ends_committed "$mark" "the commit"
  (( $(grep -c '^text ' "$work/out") == 1 )) || fail "more than the commit reached the callback: $(grep '^text ' "$work/out")"
  parked_shot committed
  changed_only_inside composing committed 40 380 1040 460 "the commit"

  # A composition ended without a commit, as Escape ends one, leaves the edit as it was.
  type_in preedit 3 3 abc
  parked_shot abc
  changed_only_inside committed abc 40 380 1040 460 "the second composition"
  type_in preedit 0 0
  parked_shot cancelled
  [[ $(pixels changed committed cancelled) == none ]] || fail "the ended composition left $(pixels changed committed cancelled)"
  (( $(grep -c '^text ' "$work/out") == 1 )) || fail "the ended composition changed the text"

  # The password edit: its caret's place, but never its text, and no composition shown. The input
  # method is let go by the first edit before the password edit takes it.
  mark=$(lines)
  lone_click 540 1820
  im_says inactive
  im_says active
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'set_content_type(192, 8)'" || fail "the password edit was not enabled"
  within 3 bash -c "tail -n +$((mark + 1)) '$work/err' | grep -q 'set_cursor_rectangle(60, '" ||
    fail "no caret rectangle for the password edit: $(requests_after "$mark" | tr '\n' ' ')"
  parked_shot password
  type_in preedit 1 1 x
  parked_shot password_composing
  [[ $(pixels changed password password_composing) == none ]] || fail "a composition shows in the password edit"
  type_in commit secret
  within 3 grep -qx 'password "secret"' "$work/out" || fail "the password edit's commit: $(grep '^password' "$work/out")"
  settled
  requests_after "$mark" | grep -q set_surrounding_text && fail "the password edit told its text"

  exec {IM_IN}>&-
  wait "$im_pid" || fail "input method: $(cat "$work/im.err")"
  exec {IM_OUT}<&-
  stop_app
}

(compose) || fail "input method under sway"
echo "ime: sway passes"
