# Beamlet on the rig, for the whole-program tests that source this after lib.sh. They set `work`
# (a scratch directory) and start Beamlet in the background with its standard output in
# $work/out, its standard error in $work/err and its pid in `pid`.
check() { /usr/bin/python3 "$src/tests/e2e/screen_check.py" "$@"; }

# The address Beamlet should find: the source address of the route to a public address, if there
# is one.
ip=$(ip -4 route get 1.1.1.1 2>/dev/null | sed -n 's/.* src \([0-9.]*\).*/\1/p' || true)
url="http://${ip:-127.0.0.1}:8080"

# The two logo marks of the default theme.
light_mark="0 168 150"
dark_mark="4 217 254"

# Starts $beamlet (the test's) with the arguments and the source tree's themes.
start() {
  NO_COLOR=1 TOVIK_THEMES_DIR="$src/themes" "$beamlet" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
}

# Brings up the rig; leaving the subshell stops Beamlet if it still runs, then the rig.
up() {
  rig_up "$@"
  trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; "$rig" down "$TOVIK_RIG_DIR"' EXIT
}

# Takes screenshots with `$1` into $work/shot.png until the code on screen decodes; its text in
# $decoded.
wait_for_code() {
  decoded=
  within $hang code_shown "$1" || fail "no QR code on screen: $(cat "$work/out"; grep -v '^\[' "$work/err" | tail -5)"
}
code_shown() {
  local shot=$work/shot.png
  kill -0 "$pid" 2>/dev/null || fail "beamlet exited: $(cat "$work/out"; grep -v '^\[' "$work/err" | tail -5)"
  rm -f "$shot"
  "$1" "$shot" && decoded=$(zbarimg -q --raw "$shot" 2>/dev/null)
}
grim_shot() { grim "$1" 2>/dev/null; }
weston_shot() {
  (cd "$work/weston" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
    mv wayland-screenshot-*.png "$1")
}

# SIGTERM ends the run with status 0.
stop() {
  kill -TERM "$pid"
  local status=0
  within $hang eval '! "$rig" running "$pid"' || fail "beamlet still runs $hang s after SIGTERM"
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "beamlet ended with status $status after SIGTERM"
  grep -qF "tovik: SIGTERM received, exiting cleanly" "$work/err" || fail "no SIGTERM line: $(cat "$work/err")"
  pid=
}

# The logo of `mode` on screen and not that of the other mode; the QR code square and 240 pixels
# wide; the wallpaper in every corner.
check_screen() {
  local shot=$1 mode=$2
  local mine=$light_mark other=$dark_mark
  [[ $mode == dark ]] && mine=$dark_mark other=$light_mark
  local answers width height
  mapfile -t answers < <(check "$shot" size / count $mine / count $other / whitebox / corners)
  read -r width height <<<"${answers[0]}"
  local where="at ${width}x$height ($mode)"
  (( answers[1] > 20 )) || fail "$mode logo missing $where"
  (( answers[2] == 0 )) || fail "the other logo is shown $where"
  local x0 y0 x1 y1
  read -r x0 y0 x1 y1 <<<"${answers[3]}"
  local qr_width=$((x1 - x0 + 1)) qr_height=$((y1 - y0 + 1))
  (( qr_width >= 238 && qr_width <= 242 && qr_height == qr_width )) || fail "QR code is ${qr_width}x$qr_height $where"
  local corner r g b
  for corner in "${answers[@]:4}"; do
    read -r r g b <<<"$corner"
    if [[ $mode == light ]]; then (( g > 200 )); else (( g < 60 )); fi || fail "corner ($corner) is not the wallpaper $where"
  done
}
