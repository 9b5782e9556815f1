#!/usr/bin/env bash
# A real input method, fcitx5 with its pinyin and Hangul engines, serving the test application's
# text edit under sway, typed on the keyboard helper through sway's input-method keyboard grab.
# Pinyin: each key of "nihao" gives the composition it should (a doubled key fails), which is
# drawn in the edit; space commits 你好, and nothing of the composition reaches the change
# callback; Escape ends a composition and leaves the edit as it was. Hangul: each syllable is drawn while it is composed, and the change
# callback hears each commit once, in order, also the space fcitx5 forwards as a key right behind
# a syllable. The caret's rectangle told to the input method is the caret drawn, after the click
# into the edit and after the commits. The dones fcitx5 sends with nothing in them (after each
# commit, and at Escape with nothing composed) leave a selection and its text as they are. A
# composition ends with its edit: moved from, the edit is let go before the next is enabled, so
# fcitx5 commits nothing into the next edit, a password edit included, which takes its typed keys
# and tells no text. The edit spans 40..1040 × 380..460, the edit without a change callback
# 40..1040 × 1560..1640, the password edit 40..1040 × 1780..1860.
#
# One virtual keyboard types the whole test: sway 1.7's keyboard grab goes wrong once a keyboard
# it was given goes away, as each wtype run's does (the next activation's grab crashes sway, or
# lets the keys past the input method).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-fcitx5-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fcitx5_pid=
(( bound = 20 ))  # seconds: only a hang waits that long for fcitx5

log_after() { tail -n +$(( $1 + 1 )) "$work/err"; }
has_after() { log_after "$1" | grep -q -E -- "$2"; }
# The line of the first match of $2 after line $1; false when none matches.
line_of() {
  local n
  n=$(log_after "$1" | grep -n -m1 -E -- "$2" | cut -d: -f1)
  [[ -n $n ]] || return 1
  echo $(( $1 + n ))
}
# A frame painted after line $1 reached the screen: a commit of the surface, then a frame callback.
presented_after() {
  log_after "$1" | awk '/-> wl_surface@[0-9]+\.commit\(\)/ { c = 1 } c && /wl_callback@[0-9]+\.done\(/ { found = 1; exit }
                        END { exit !found }'
}
# The texts of the compositions the input method sent after line $1, one a line.
preedits_after() { log_after "$1" | sed -n 's/.*zwp_text_input_v3@[0-9]*\.preedit_string("\(.*\)", [-0-9]*, [-0-9]*)$/\1/p'; }
# Waits for an event matching $2 after line $1; $3 names it.
comes_after() { within $bound has_after "$1" "$2" || fail "$3: never came: $(preedits_after "$1" | tr '\n' '|')"; }
# Waits for an event matching $2 after line $1 and for the frame painted after it; $3 names it.
shown_after() {
  local at
  comes_after "$@"
  at=$(line_of "$1" "$2") || fail "$3: gone from the log"
  within $bound presented_after "$at" || fail "$3: no frame followed"
}
# Types $1 and waits until the composition reads $2; with $3, until it is drawn, and shoots $3.
composes() {
  local mark event
  mark=$(lines)
  keys type "$1"
  event="zwp_text_input_v3@[0-9]+\.preedit_string\(\"$2\", "
  [[ -z ${3:-} ]] && comes_after "$mark" "$event" "the composition '$2' after '$1'" && return
  shown_after "$mark" "$event" "the composition '$2' after '$1'"
  shot "$3"
}
texts() { sed -n 's/^text //p' "$work/out" | tr '\n' ' '; }
near() { (( $1 - $2 <= 1 && $2 - $1 <= 1 )); }
# Fails unless the last caret rectangle told after line $2 (up to line $4, if given) is the caret
# drawn in shot $1; $3 names the step.
caret_told_as_drawn() {
  local told x y w h x0 y0 x1 y1
  told=$(log_after "$2" | head -n $(( ${4:-1000000000} - $2 )) | sed -n 's/.*-> zwp_text_input_v3@[0-9]*\.set_cursor_rectangle(\([-0-9]*\), \([-0-9]*\), \([0-9]*\), \([0-9]*\))$/\1 \2 \3 \4/p' | tail -1)
  [[ -n $told ]] || fail "$3: no caret rectangle went out"
  read -r x y w h <<<"$told"
  read -r x0 y0 x1 y1 < <(pixels caret "$1" 40 380 1040 460)
  near "$x0" "$x" && near "$x1" $(( x + w )) && near "$y0" "$y" && near "$y1" $(( y + h )) ||
    fail "$3: the caret told at $told (x y width height) is drawn at $x0 $y0 $x1 $y1 (x0 y0 x1 y1)"
}

# Clicks at ($1, $2) and waits until fcitx5 serves what the click focused: an edit activates the
# input method anew, which grabs the keyboard again, and keys typed before its grab has the keymap
# would reach the grab of the edit it served before, as no typist's would.
click_serving() {
  local im_mark
  im_mark=$(wc -l <"$work/fcitx5.err")
  lone_click "$1" "$2"
  within $bound bash -c "tail -n +$((im_mark + 1)) '$work/fcitx5.err' | grep -q 'zwp_input_method_keyboard_grab_v2@[0-9]*\.keymap('" ||
    fail "fcitx5 never grabbed the keyboard after the click at $1 $2: $(grep -v '^\[' "$work/fcitx5.err" | tail -3)"
}

# Switches fcitx5 to the engine $1, for the edit being served.
engine() {
  fcitx5-remote -s "$1"
  [[ $(fcitx5-remote -n) == "$1" ]] || fail "fcitx5 did not switch to $1: $(fcitx5-remote -n)"
}

stop_fcitx5() {
  [[ -n $fcitx5_pid ]] || return 0
  local pid=$fcitx5_pid
  fcitx5_pid=
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
}

# After a failure fcitx5 and the application still run, and each writes into the rig's folder
# as it ends (fcitx5 its state, the application's gsettings monitor its settings folder): both
# are waited for before the rig goes, or the folder would be made again.
teardown() {
  stop_fcitx5 || true
  if [[ -n ${pid:-} ]] && kill -TERM "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  "$rig" down "$TOVIK_RIG_DIR"
}

run() {
  rig_up --compositor sway
  # A profile of a keyboard layout, pinyin and Hangul whose input contexts start active: the
  # first is pinyin, without a switch.
  mkdir -p "$XDG_CONFIG_HOME/fcitx5"
  printf '%s\n' '[Groups/0]' 'Name=Default' 'Default Layout=us' 'DefaultIM=pinyin' \
    '[Groups/0/Items/0]' 'Name=keyboard-us' '[Groups/0/Items/1]' 'Name=pinyin' '[Groups/0/Items/2]' 'Name=hangul' \
    '[GroupOrder]' '0=Default' >"$XDG_CONFIG_HOME/fcitx5/profile"
  printf '%s\n' '[Behavior]' 'ActiveByDefault=True' >"$XDG_CONFIG_HOME/fcitx5/config"
  start_app
  start_keyboard
  # Only the Wayland front end, D-Bus for fcitx5-remote and the engines: no X11, no panel.
  env WAYLAND_DEBUG=client XDG_DATA_HOME="$TOVIK_RIG_DIR/data" XDG_CACHE_HOME="$TOVIK_RIG_DIR/cache" \
    fcitx5 --disable all --enable wayland,waylandim,dbus,keyboard,punctuation,pinyin,hangul \
    >"$work/fcitx5.out" 2>"$work/fcitx5.err" </dev/null &
  fcitx5_pid=$!
  trap 'teardown' EXIT

  # fcitx5 serves the edit once its keyboard grab has the keymap: the keys reach it from then on.
  local mark
  mark=$(lines)
  click_serving 540 420
  point move 1070 1910
  # A composition ended at once: its last frame follows the pointer's move away, so it is what
  # the edit shows with the focus, and the caret in it is the one the click placed.
  local clicked=$mark
  mark=$(lines)
  composes n n
  local escape
  escape=$(lines)
  keys key Escape
  shown_after "$escape" 'zwp_text_input_v3@[0-9]+\.done\(' "the end of the first composition"
  shot focused
  caret_told_as_drawn focused "$clicked" "the click" "$mark"

  # Each key of "nihao" gives the composition its pinyin splits into syllables; it is drawn, and
  # none of it reaches the change callback.
  local pair
  for pair in n:n i:ni "h:ni h" "a:ni ha"; do composes "${pair%%:*}" "${pair#*:}"; done
  composes o "ni hao" pinyin
  changed_only_inside focused pinyin 40 380 1040 460 "the composition 'ni hao'"
  [[ -z $(texts) ]] || fail "the composition reached the change callback: $(texts)"

  # Space commits it: the callback hears the text, the caret goes behind it and is told there.
  mark=$(lines)
  keys key space
  shown_after "$mark" 'zwp_text_input_v3@[0-9]+\.commit_string\("你好"\)' "the commit of 你好"
  shot committed
  [[ $(texts) == '"你好" ' ]] || fail "the change callback heard $(texts)"
  local at
  at=$(line_of "$mark" 'commit_string') || fail "the commit of 你好 is not in the log"
  caret_told_as_drawn committed "$at" "the commit of 你好"

  # Escape ends a composition without a commit: the edit is as it was.
  composes ni ni composing
  changed_only_inside committed composing 40 380 1040 460 "the composition 'ni'"
  mark=$(lines)
  keys key Escape
  shown_after "$mark" 'zwp_text_input_v3@[0-9]+\.done\(' "the end of the composition"
  shot escaped
  [[ $(pixels changed committed escaped) == none ]] || fail "Escape left $(pixels changed committed escaped) changed"
  has_after "$mark" 'commit_string' && fail "Escape committed: $(log_after "$mark" | grep commit_string)"

  # Hangul: each syllable is drawn while it is composed, and a key that starts the next one
  # commits it.
  engine hangul
  for pair in g:ㅎ k:하; do composes "${pair%%:*}" "${pair#*:}"; done
  composes s 한 han
  changed_only_inside escaped han 40 380 1040 460 "the syllable 한"
  composes r ㄱ han_g
  composes m 그
  composes f 글 geul
  changed_only_inside han_g geul 40 380 1040 460 "the syllable 글"
  # Space commits the last syllable, and fcitx5 forwards the space itself as a key behind it.
  mark=$(lines)
  keys key space
  within $bound grep -qx 'text "你好한글 "' "$work/out" || fail "no space after 한글: $(texts)"
  shown_after "$mark" 'wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, 57, 1\)' "the forwarded space"
  shot spaced
  [[ $(texts) == '"你好" "你好한" "你好한글" "你好한글 " ' ]] || fail "the change callback heard $(texts)"
  caret_told_as_drawn spaced "$mark" "the commit of 글 and the space"

  # A done that brings nothing keeps a selection: after Control+A, Hangul answers Escape with
  # nothing composed with one, then passes the key on, which only collapses the selection. The
  # frame that shows it follows the done's turn, in which a change would have been heard.
  mark=$(lines)
  keys key ctrl+a
  shown_after "$mark" 'wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, 30, 1\)' "Control+A"
  mark=$(lines)
  keys key Escape
  shown_after "$mark" 'zwp_text_input_v3@[0-9]+\.done\(' "the answer to Escape"
  [[ $(texts) == '"你好" "你好한" "你好한글" "你好한글 " ' ]] || fail "the selection went: $(texts)"
  engine pinyin

  # The password edit, clicked into during a composition: nothing of it is committed there or
  # anywhere. It takes its keys from a plain keyboard engine (Hangul's would compose them), and
  # tells its content type, never its text.
  composes nihao "ni hao"
  mark=$(lines)
  click_serving 540 1820
  has_after "$mark" 'set_content_type\(192, 8\)' || fail "the password edit was not enabled"
  engine keyboard-us
  keys type abc
  within $bound grep -qx 'password "abc"' "$work/out" || fail "the password edit's typing: $(grep '^password' "$work/out")"
  [[ $(grep '^password' "$work/out" | tr '\n' ' ') == 'password "a" password "ab" password "abc" ' ]] ||
    fail "the password edit took: $(grep '^password' "$work/out" | tr '\n' ' ')"
  local code
  for code in 30 48 46; do
    has_after "$mark" "wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, $code, 1\)" || fail "the key $code did not reach the application"
  done
  at=$(line_of "$mark" 'wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, 46, 1\)') || fail "the password's last key is not in the log"
  within $bound presented_after "$at" || fail "no frame after the password's last key"
  has_after "$mark" 'commit_string' && fail "a composition was committed: $(log_after "$mark" | grep commit_string)"
  [[ $(texts) == '"你好" "你好한" "你好한글" "你好한글 " ' ]] || fail "the first edit changed: $(texts)"
  has_after "$mark" 'set_surrounding_text' && fail "the password edit told its text: $(log_after "$mark" | grep set_surrounding_text)"

  # A composition moved from goes with its edit: composed in the edit without a callback, then a
  # click into the first edit and a space there, which types a space alone.
  click_serving 540 1600
  engine pinyin
  composes nihao "ni hao"
  mark=$(lines)
  click_serving 540 420
  has_after "$mark" 'zwp_text_input_v3@[0-9]+\.disable\(' || fail "the edit without a callback was not let go"
  keys key space
  within $bound grep -q '^text "你好한글  *"$' "$work/out" || fail "the space did not arrive: $(texts)"
  [[ $(texts) == '"你好" "你好한" "你好한글" "你好한글 " "你好한글  " ' ]] || fail "the other edit's composition landed: $(texts)"
  has_after "$mark" 'commit_string' && fail "a composition was committed: $(log_after "$mark" | grep commit_string)"

  # fcitx5 goes before the keyboard it holds.
  stop_fcitx5 || fail "fcitx5 exited with $?: $(grep -v '^\[' "$work/fcitx5.err" | tail -3)"
  stop_keyboard
  stop_app
}

(run) || fail "fcitx5 under sway"
echo "fcitx5: sway passes"
