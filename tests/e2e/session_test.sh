# Session state and texture-mode custom painters in a whole run under sway: session.json says
# false from start-up on, so a killed run leaves false and an orderly stop writes true with the
# blob beside it; the painter's texture shows on the OpenGL ES canvas, and neither it nor the
# painter's call with TOVIK_FORCE_SOFTWARE=1.
source "$(dirname "$0")/lib.sh"
app=${TOVIK_BUILD_DIR:?}/tests/e2e/session_test_app
work=$(mktemp -d /tmp/tovik-session-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
pid=

# Pixels of the painter's magenta on screen, and pixels that differ from the background (the
# screen's last pixel).
count_on_screen() {
  env -u WAYLAND_DEBUG grim -t ppm "$work/shot.ppm" 2>/dev/null || return 1
  /usr/bin/python3 - "$work/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
magic, size, depth, pixels = data.split(b'\n', 3)
background = tuple(pixels[-3:])
planes = list(zip(pixels[0::3], pixels[1::3], pixels[2::3]))
print(sum(1 for p in planes if p == (255, 0, 255)), sum(1 for p in planes if p != background))
PY
}
magenta_shown() { local counts; counts=($(count_on_screen)) && (( counts[0] >= 80000 )); }
text_shown() { local counts; counts=($(count_on_screen)) && (( counts[1] >= 500 )) && echo "${counts[0]}" >"$work/magenta"; }

start_app() {
  env "$@" "$app" >"$work/out" 2>"$work/err" &
  pid=$!
}

# The application ends within 5 s with `status`.
ends_with() {
  local want=$1 status=0
  within 5 eval '! "$rig" running "$pid"' || { kill -KILL "$pid"; fail "still running: $(cat "$work/err")"; }
  wait "$pid" || status=$?
  (( status == want )) || fail "exit status $status, expected $want: $(cat "$work/err")"
}

session_json() { printf '{"version":1,"session_id":%s,"clean_exit":%s,"pid":%s}' "$1" "$2" "$3"; }
files_in() { (cd "$1" && ls -A | tr '\n' ' '); }

rig_up --compositor sway

# Killed: the file written at start-up stays, saying the run did not end cleanly.
mkdir "$work/killed"
start_app SESSION_APP_DIR="$work/killed" SESSION_APP_ID=abc
within 20 magenta_shown || fail "the painter's texture never showed: $(cat "$work/err")"
grep -qx paint_gl "$work/out" || fail "the painter was not called"
[[ $(cat "$work/killed/session.json") == "$(session_json '"abc"' false "$pid")" ]] ||
  fail "session.json at start-up: $(cat "$work/killed/session.json")"
kill -KILL "$pid"
ends_with 137
[[ $(cat "$work/killed/session.json") == "$(session_json '"abc"' false "$pid")" ]] ||
  fail "session.json after SIGKILL: $(cat "$work/killed/session.json")"
[[ $(files_in "$work/killed") == "session.json " ]] || fail "files after SIGKILL: $(files_in "$work/killed")"

# Stopped in order: the blob and a clean exit, nothing else in the directory.
mkdir "$work/stopped"
start_app SESSION_APP_DIR="$work/stopped"
within 20 magenta_shown || fail "the painter's texture never showed again"
kill -TERM "$pid"
ends_with 0
[[ $(cat "$work/stopped/session.json") == "$(session_json null true "$pid")" ]] ||
  fail "session.json after SIGTERM: $(cat "$work/stopped/session.json")"
[[ $(cat "$work/stopped/state.bin") == session-app-state ]] || fail "state.bin: $(cat "$work/stopped/state.bin")"
[[ $(files_in "$work/stopped") == "session.json state.bin " ]] || fail "files after SIGTERM: $(files_in "$work/stopped")"
! grep -q "session state" "$work/err" || fail "session messages: $(cat "$work/err")"

# The software canvas: the text shows, the texture does not, and the painter is never asked.
start_app TOVIK_FORCE_SOFTWARE=1
within 20 text_shown || fail "software: the view never showed: $(cat "$work/err")"
[[ $(cat "$work/magenta") == 0 ]] || fail "software: $(cat "$work/magenta") magenta pixels"
[[ ! -s $work/out ]] || fail "software: the painter was called: $(cat "$work/out")"
kill -TERM "$pid"
ends_with 0
echo "session: pass"
