# tovik::run with a small application: its view on screen, the text scale, an idle loop, and
# every exit path, under sway (layer surface, and a window) and weston (the fallback window).
source "$(dirname "$0")/lib.sh"
app=${TOVIK_BUILD_DIR:?}/tests/e2e/run_test_app
work=$(mktemp -d /tmp/tovik-run-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# Pixels of a screenshot below the fallback theme's banner (its top 24 rows) that differ from its
# last pixel (the view's background).
ink() {
  env -u WAYLAND_DEBUG grim -t ppm "$work/shot.ppm" || return 1
  /usr/bin/python3 - "$work/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
magic, size, depth, pixels = data.split(b'\n', 3)
background = pixels[-3:]
below_banner = 24 * int(size.split()[0]) * 3
print(sum(1 for i in range(below_banner, len(pixels), 3) if pixels[i:i + 3] != background))
PY
}

# Starts the application (arguments go to it) with its standard error in $work/err.
start_app() {
  "$app" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
}

# The application's view is on screen: at least `min` pixels of ink.
shown() { local n; n=$(ink) && (( n >= ${1:-500} )) && echo "$n" >"$work/ink"; }

gone() { ! "$rig" running "$pid"; }

# The application ended soon with status 0, its last line of standard error being `line` (a
# glob), past the lines of a Wayland log (WAYLAND_DEBUG). An exit takes about 0.2 s on an idle
# machine, the leak check included, and up to 1.5 s was seen at load 20 with the sanitized build;
# an exit that something holds is held for as long as that lasts.
ends_cleanly() {
  local line=$1 seconds=5 status=0 last
  within "$seconds" gone || { kill -KILL "$pid"; fail "still running after ${seconds}s ($line)"; }
  wait "$pid" || status=$?
  ((status == 0)) || fail "exit status $status, expected 0 ($line): $(grep -v '^\[ *[0-9]' "$work/err")"
  last=$(grep -v '^\[ *[0-9]' "$work/err" | tail -n 1)
  [[ $last == $line ]] || fail "last line '$last', expected '$line'"
}

# The peak resident memory of process $1 so far, in KiB.
peak_kib() { awk '/^VmHWM/ { print $2 }' /proc/"$1"/status; }

# CPU time of every thread of the process, in nanoseconds, and the main thread's voluntary
# context switches (one per wake-up of the loop).
cpu_ns() { local sum=0 ns f; for f in /proc/"$1"/task/*/schedstat; do read -r ns _ <"$f"; sum=$((sum + ns)); done; echo "$sum"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' /proc/"$1"/task/"$1"/status; }

# No compositor: one line, nothing else.
status=0
env -u WAYLAND_SOCKET WAYLAND_DISPLAY=tovik-none XDG_RUNTIME_DIR="$work" "$app" >"$work/out" 2>"$work/err" || status=$?
((status == 1)) || fail "no compositor: exit status $status"
[[ ! -s $work/out && $(wc -l <"$work/err") == 1 && $(cat "$work/err") == "Wayland connection failed: "* ]] ||
  fail "no compositor: $(cat "$work/err")"

sway_tests() {
  rig_up --compositor sway
  WAYLAND_DEBUG=client start_app
  within 10 shown || fail "sway: the view never showed"
  local before
  before=$(cat "$work/ink")

  # Idle: no CPU time and no turn of the loop over 5 seconds, once nothing is due.
  within $hang shown_and_idle "$pid" "$work/err" forever || fail "sway: the application never came to rest"
  local cpu0 wake0 cpu1 wake1
  cpu0=$(cpu_ns "$pid"); wake0=$(wakeups "$pid")
  sleep 5  # the idle time measured
  cpu1=$(cpu_ns "$pid"); wake1=$(wakeups "$pid")
  (( cpu1 - cpu0 < 10000000 )) || fail "idle: $(( (cpu1 - cpu0) / 1000 )) µs of CPU in 5 s"
  (( wake1 == wake0 )) || fail "idle: the loop woke $((wake1 - wake0)) times in 5 s"

  # Larger text after the desktop's text-scaling factor changes.
  gsettings set org.gnome.desktop.interface text-scaling-factor 2.0
  within 5 shown $((before * 2)) || fail "text scale 2: ink $(ink), before $before"

  local children
  children=$(pgrep -P "$pid" || true)
  [[ -n $children ]] || fail "no gsettings monitor child"
  kill -TERM "$pid"
  ends_cleanly "tovik: SIGTERM received, exiting cleanly"
  local child
  for child in $children; do
    ! "$rig" running "$child" || fail "gsettings child $child left running"
  done

  start_app
  within 10 shown || fail "sway: the view never showed again"
  local normal_peak
  normal_peak=$(peak_kib "$pid")
  kill -INT "$pid"
  ends_cleanly "tovik: SIGINT received, exiting cleanly"

  # A gsettings first on the search path that never stops talking: a `get` without end, then a
  # `monitor` line without end. Each is ended once it said a few KiB, the application's memory
  # stays where it was, and SIGTERM ends it at once.
  local stand_in
  for stand_in in get monitor; do
    mkdir -p "$work/runaway-$stand_in"
    if [[ $stand_in == get ]]; then
      # The monitor that follows says nothing: a sleep.
      printf '#!/bin/sh\ncase $1 in get) exec yes 1.25 ;; monitor) exec sleep 600 ;; esac\n' >"$work/runaway-get/gsettings"
    else
      printf '#!/bin/sh\ncase $1 in get) echo 1.0 ;; monitor) exec tr "\\000" 1 </dev/zero ;; esac\n' >"$work/runaway-monitor/gsettings"
    fi
    chmod +x "$work/runaway-$stand_in/gsettings"
    PATH="$work/runaway-$stand_in:$PATH" start_app
    within 10 shown || fail "runaway $stand_in: the view never showed"
    # What is left of the monitor: a waiting `monitor` after a runaway `get`, nothing after a
    # runaway `monitor`.
    if [[ $stand_in == get ]]; then
      within 10 eval '[[ $(ps -o comm= --ppid "$pid" | sort -u) == sleep ]]' ||
        fail "runaway get: children $(ps -o comm= --ppid "$pid" | tr '\n' ' ')"
    else
      within 10 eval '[[ -z $(ps -o comm= --ppid "$pid") ]]' ||
        fail "runaway monitor: children $(ps -o comm= --ppid "$pid" | tr '\n' ' ')"
    fi
    local peak
    peak=$(peak_kib "$pid")
    (( peak < normal_peak + 10240 )) || fail "runaway $stand_in: peak $peak KiB, $normal_peak KiB without it"
    kill -TERM "$pid"
    ends_cleanly "tovik: SIGTERM received, exiting cleanly"
  done

  # The compositor closes the window, which has the application's own id whatever its
  # configuration said.
  start_app --window 'other "id"'
  within 10 swaymsg -q '[app_id="org.example.tovik-run-test"]' focus 2>/dev/null ||
    fail "sway: the window never appeared"
  local warning='tovik: window_config app_id "other \"id\"" differs from App::app_id "org.example.tovik-run-test"; App::app_id wins'
  grep -qxF "$warning" "$work/err" || fail "no app id warning: $(cat "$work/err")"
  swaymsg -q '[app_id="org.example.tovik-run-test"]' kill
  ends_cleanly "*"
  (( $(grep -c 'App::app_id' "$work/err") == 1 )) || fail "app id warned more than once"

  # The compositor goes away.
  start_app
  within 10 shown || fail "sway: the view never showed before the kill"
  kill -KILL "$(awk '$1 == "sway" { print $2 }' "$TOVIK_RIG_DIR/pids")"
  ends_cleanly "tovik: wayland connection lost (*); exiting"
}

# Under weston: the window's white background and the black of its text are on screen.
weston_shown() {
  (cd "$work/weston" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
    mv wayland-screenshot-*.png "$work/shot.png") || return 1
  local check="/usr/bin/python3 $src/tests/e2e/screen_check.py $work/shot.png" white box black
  { read -r white; read -r -a box; } < <($check count 255 255 255 / whitebox)
  (( white > 200000 )) || return 1
  black=$($check count 0 0 0 "${box[@]}")
  (( black > 500 ))
}

weston_tests() {
  rig_up --compositor weston --size 1024x768 --weston-screenshots
  mkdir "$work/weston"
  local signal
  for signal in TERM INT; do
    start_app
    within 10 grep -q "falling back to xdg window" "$work/err" || fail "weston: no fallback window"
    # The exit time is the loop's: a signal during start-up waits for it to finish.
    within 20 weston_shown || fail "weston: the view never showed: $(cat "$work/err")"
    ! gone || fail "weston: the application ended early: $(cat "$work/err")"
    kill -"$signal" "$pid"
    ends_cleanly "tovik: SIG$signal received, exiting cleanly"
  done

  # The compositor goes once the application is connected: before, it could not even connect.
  start_app
  within 10 grep -q "falling back to xdg window" "$work/err" || fail "weston: no fallback window"
  kill -KILL "$(awk '$1 == "weston" { print $2 }' "$TOVIK_RIG_DIR/pids")"
  ends_cleanly "tovik: wayland connection lost (*); exiting"
}

(sway_tests) || fail "run under sway"
(weston_tests) || fail "run under weston"
echo "run: sway and weston pass"
