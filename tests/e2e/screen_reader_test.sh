# What a screen reader says, under sway: orca with an X display of its own (it needs one for its
# keyboard map) and a speech-dispatcher whose only voice appends each utterance to a file, the
# transcript this test reads. On the test application, a click on the entry before the seat has
# a keyboard has the entry announced once a keyboard comes; typed characters are echoed, as orca
# echoes GTK's; Shift+Tab back to the slider announces it as horizontal with its value, and Right
# announces the new one; Tab to the vertical slider announces it as vertical; in the password
# entry typed characters are not spoken; Tab reaches the rich text's link and Space activates
# it. Each key is typed once what the one before it made orca say is in the transcript, as a
# person listening would.
#
# Orca runs as a user of its own, made for this run: orca 43 does not start while another orca of
# its user runs anywhere on the machine, and an orca of root's would keep the next of root's from
# starting. The user is listed only in a passwd file of the test's own mount namespace, where the
# buses that check who connects run too.
source "$(dirname "$0")/lib.sh"
if [[ -z ${TOVIK_READER_NAMESPACE:-} ]]; then
  TOVIK_READER_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/driven_app.sh"
work=$(mktemp -d /tmp/tovik-screen-reader-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A uid no process has: this test's pid, unique while it runs, above the ranges systems hand out.
reader=tovik-reader
reader_uid=$(( 3000000 + $$ ))
while getent passwd "$reader_uid" >/dev/null || pgrep -U "$reader_uid" >/dev/null; do (( ++reader_uid )); done
cp /etc/passwd /etc/group "$work/"
echo "$reader:x:$reader_uid:$reader_uid::/nonexistent:/usr/sbin/nologin" >>"$work/passwd"
echo "$reader:x:$reader_uid:" >>"$work/group"
mount --bind "$work/passwd" /etc/passwd
mount --bind "$work/group" /etc/group
# What the reader's processes write lives in a directory of theirs.
chmod 711 "$work"
mkdir -m 700 "$work/reader"
mkdir -m 700 "$work/reader/home" "$work/reader/runtime" "$work/reader/orca" "$work/reader/speech"
said=$work/reader/said
: >"$said"
as_reader() {
  setpriv --reuid="$reader_uid" --regid="$reader_uid" --clear-groups \
    env HOME="$work/reader/home" XDG_RUNTIME_DIR="$work/reader/runtime" XDG_CONFIG_HOME="$work/reader/home/.config" "$@"
}

# What orca said after the utterance the test heard last (line `heard` of the transcript).
said_since() { tail -n +"$(( heard + 1 ))" "$said"; }
utters() { said_since | grep -qxF -- "$1"; }

# Fails unless orca says LINE (one utterance) after what it said before. Orca can take seconds on
# a loaded machine: the bound is one only a hang reaches.
says() {
  within 60 utters "$1" ||
    fail "orca did not say '$1'; after line $heard it said: $(said_since | tr '\n' '|'); orca's last words: $(tail -5 "$work/orca.out")"
  heard=$(grep -nxF -- "$1" "$said" | tail -1 | cut -d: -f1)
}

# Types a key with wtype (its arguments), then waits for each utterance given after "--".
key() {
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  shift
  wtype "${args[@]}"
  local line
  for line in "$@"; do says "$line"; done
}

start_screen_reader() {
  local speech=$work/reader/speech
  mkdir -p "$speech/modules"
  cat >"$speech/speechd.conf" <<CONF
LogDir "$speech"
DefaultLanguage "en"
AudioOutputMethod "alsa"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
SymbolsPreproc "char"
SymbolsPreprocFile "symbols.dic"
CONF
  cat >"$speech/modules/file.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >>$said"
AddVoice "en" "MALE1" "en"
GenericLanguage "en" "en" "utf-8"
CONF
  # No sound device: the modules open ALSA's null device, and the voice plays nothing.
  printf 'pcm.!default { type null }\n' >"$work/reader/home/.asoundrc"
  chown -R "$reader_uid:$reader_uid" "$work/reader"
  # Any local user may use an X server that was given no authorization file.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  echo "Xvfb $!" >>"$TOVIK_RIG_DIR/pids"
  within 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  local socket=$work/reader/runtime/speechd.sock
  as_reader speech-dispatcher -s -t 0 -C "$speech" -c unix_socket -S "$socket" >"$work/speechd.out" 2>&1 </dev/null &
  echo "speech-dispatcher $!" >>"$TOVIK_RIG_DIR/pids"
  within 10 test -S "$socket" || fail "speech-dispatcher did not start: $(cat "$work/speechd.out")"
  as_reader DISPLAY=:"$(cat "$work/display")" SPEECHD_ADDRESS=unix_socket:"$socket" \
    orca -u "$work/reader/orca" >"$work/orca.out" 2>&1 </dev/null &
  echo "orca $!" >>"$TOVIK_RIG_DIR/pids"
  # Orca has registered its keystroke listeners by the time it speaks.
  heard=0
  says "Screen reader on."
}

run() {
  rig_up --a11y-user "$reader"
  trap '"$rig" down "$TOVIK_RIG_DIR"; rm -rf "$work"' EXIT
  start_screen_reader
  start_app

  # The entry spans 40..1040 × 380..460. A click focuses it while the seat has no keyboard yet;
  # the keyboard that comes next enters the window, and orca, which passed over the focus of an
  # inactive window, hears it again. It hears of the window from the bridge only once the bridge
  # knows its listeners, so that the keys after it reach orca. Orca names the window first and
  # cuts that short for the entry: only the last utterance of a step is sure to reach the
  # transcript whole.
  point move 540 420
  point down
  point up
  within 5 grep -q 'wl_pointer@[0-9]*\.button([0-9]*, [0-9]*, 272, 0)' "$work/err" || fail "the click never arrived"
  # This keyboard stays for the whole test; every wtype run brings its own besides.
  wtype -k F24 -s 60000 &
  echo "wtype $!" >>"$TOVIK_RIG_DIR/pids"
  says "entry."
  key h -- "h "
  key i -- "i "
  within 3 grep -qx 'text "hi"' "$work/out" || fail "the typing did not arrive: $(grep '^text' "$work/out")"

  local step
  for step in "Switch toggle button not pressed." "Check check box not checked." "Press push button grayed." \
      "horizontal slider 0 .20."; do
    key -M shift -k Tab -m shift -- "$step"
  done
  key -k Right -- "0 .25"
  grep -qx 'slider commit 0.25' "$work/out" || fail "Right did not commit the slider: $(grep '^slider' "$work/out")"
  for step in "Press push button grayed." "Check check box not checked." "Switch toggle button not pressed." \
      "entry hi." "vertical slider 0 .50." "read only entry." "password password text."; do
    key -k Tab -- "$step"
  done

  # Nothing of what is typed into the password entry is spoken.
  local before=$heard
  wtype a
  within 3 grep -qx 'password "a"' "$work/out" || fail "the password entry did not take the key: $(grep '^password' "$work/out")"
  key -k Tab -- "Red." "selected radio button"
  ! sed -n "$(( before + 1 )),${heard}p" "$said" | grep -q '^a' || fail "the password's key was spoken: $(said_since)"
  key -k Tab -- "Blue." "not selected radio button"
  key -k Tab -- "docs link."
  key -k space -- "space "
  within 3 grep -qx 'link https://example.org/docs' "$work/out" || fail "Space did not activate the link: $(tail -3 "$work/out")"
  stop_app
}

run
echo "screen_reader: ok"
