# The test application under a headless compositor, driven by the virtual-pointer helper, for the
# tests that source it after lib.sh. They set `work` (a scratch directory) first; `start_app`
# leaves the application's pid in `pid`, its standard output in $work/out and its Wayland log in
# $work/err.
app=${TOVIK_BUILD_DIR:?}/tests/e2e/input_test_app
pointer_helper=$TOVIK_BUILD_DIR/tests/e2e/virtual_pointer
keyboard_helper=$TOVIK_BUILD_DIR/tests/e2e/virtual_keyboard
input_method=$TOVIK_BUILD_DIR/tests/e2e/input_method
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

shot() { env -u WAYLAND_DEBUG grim -t ppm "$work/$1.ppm"; }
# Lines of the Wayland log so far: a mark for the checks of what came after it.
lines() { wc -l <"$work/err"; }
# Whether the log holds PATTERN after line MARK.
logged_since() { tail -n +$(( $1 + 1 )) "$work/err" | grep -q "$2"; }

# Waits until the application has drawn all that the events it took asked for, and the
# compositor has shown it.
settled() {
  within $hang shown_and_idle "$pid" "$work/err" ||
    fail "the application never came to rest: $(frames_in_flight "$work/err") frames in flight, in $(cut -d' ' -f1 "/proc/$pid/syscall")"
}

# Reads screenshots taken by `shot`:
#   changed A B          bounding box X0 Y0 X1 Y1 (exclusive) of the pixels that differ, or none
#   changed A B but X0 Y0 X1 Y1   the same, leaving out those of that rectangle (where the
#                        compositor drew the pointer in one of them)
#   changed_in A B X0 Y0 X1 Y1   how many pixels of that rectangle differ
#   pixel A X Y          R G B
#   caret A X0 Y0 X1 Y1  bounding box X0 Y0 X1 Y1 (exclusive) of the caret drawn in that
#                        rectangle: the columns with its longest vertical run of dark pixels
pixels() {
  /usr/bin/python3 - "$work" "$@" <<'PY'
import sys
work, command, *args = sys.argv[1:]
def read(name):
    data = open(f"{work}/{name}.ppm", "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels
if command == "changed":
    width, height, a = read(args[0])
    _, _, b = read(args[1])
    bx0, by0, bx1, by1 = map(int, args[3:7]) if args[2:3] == ["but"] else (0, 0, 0, 0)
    stride = width * 3
    xs, ys = [], []
    for y in range(height):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if ra == rb:
            continue
        diff = [x for x in range(width) if ra[x * 3:x * 3 + 3] != rb[x * 3:x * 3 + 3]
                and not (bx0 <= x < bx1 and by0 <= y < by1)]
        if not diff:
            continue
        xs += [diff[0], diff[-1]]
        ys.append(y)
    print(f"{min(xs)} {min(ys)} {max(xs) + 1} {max(ys) + 1}" if ys else "none")
elif command == "changed_in":
    width, height, a = read(args[0])
    _, _, b = read(args[1])
    x0, y0, x1, y1 = map(int, args[2:6])
    print(sum(1 for y in range(y0, y1) for x in range(x0, x1)
              if a[(y * width + x) * 3:(y * width + x) * 3 + 3] != b[(y * width + x) * 3:(y * width + x) * 3 + 3]))
elif command == "pixel":
    width, height, a = read(args[0])
    i = (int(args[2]) * width + int(args[1])) * 3
    print(*a[i:i + 3])
elif command == "caret":
    width, height, a = read(args[0])
    x0, y0, x1, y1 = map(int, args[1:5])
    def dark(x, y):
        i = (y * width + x) * 3
        return sum(a[i:i + 3]) < 3 * 128
    runs = {}
    for x in range(x0, x1):
        best, start = (0, 0), None
        for y in range(y0, y1 + 1):
            if y < y1 and dark(x, y):
                start = y if start is None else start
            elif start is not None:
                best = max(best, (start, y), key=lambda run: run[1] - run[0])
                start = None
        runs[x] = best
    longest = max(end - start for start, end in runs.values())
    columns = [x for x, (start, end) in runs.items() if longest and end - start == longest]
    print(f"{min(columns)} {min(runs[x][0] for x in columns)} {max(columns) + 1} {max(runs[x][1] for x in columns)}"
          if columns else "none")
PY
}

# Fails unless shots A and B differ, and only inside X0..X1 × Y0..Y1 (ends exclusive); WHAT, the
# last argument, names the change in the message.
changed_only_inside() {
  local box x0 y0 x1 y1
  box=$(pixels changed "$1" "$2")
  [[ $box != none ]] || fail "$7: nothing changed on screen"
  read -r x0 y0 x1 y1 <<<"$box"
  (( x0 >= $3 && y0 >= $4 && x1 <= $5 && y1 <= $6 )) || fail "$7 changed $box, outside $3 $4 $5 $6"
}

# Sends one command to the pointer helper and waits for its answer; counts the buttons sent.
buttons_sent=0
point() {
  echo "$*" >&"${POINTER[1]}"
  local reply
  read -r -t 5 reply <&"${POINTER[0]}" || fail "pointer helper: no answer to '$*'"
  [[ $reply == ok ]] || fail "pointer helper: '$*': $reply"
  case $1 in
    down | up) buttons_sent=$(( buttons_sent + 1 )) ;;
    right) buttons_sent=$(( buttons_sent + 2 )) ;;
  esac
}

# Moves the pointer to (X, Y), where it is not yet, and waits until the application has shown
# what the motion changed.
rest_at() {
  local mark
  mark=$(lines)
  point move "$1" "$2"
  within $hang logged_since "$mark" "wl_pointer@[0-9]*\.motion([0-9]*, $1\.0*, $2\.0*)" ||
    fail "the motion to ($1, $2) never reached the application"
  settled
}

# Waits until the application has taken every button sent and shown what they changed.
buttons_taken() {
  within $hang eval '(( $(grep -c "wl_pointer@[0-9]*\.button(" "$work/err") >= buttons_sent ))' ||
    fail "the application took $(grep -c 'wl_pointer@[0-9]*\.button(' "$work/err") of the $buttons_sent buttons sent"
  settled
}

# Waits until a press cannot pair with the one before into a double click: the application
# counts 400 ms on its own clock from taking that press. Without its Wayland log, only the time
# can be waited out.
past_double_click() {
  if grep -q 'wl_display@1\.' "$work/err"; then buttons_taken; fi
  sleep 0.5  # pacing: the double-click time after the last press was taken
}

# Moves the pointer from (x0, y) to (x1, y) in steps of 20 pixels.
glide() {
  local x=$1 y=$2 to=$3
  while (( x != to )); do
    (( to > x )) && x=$(( x + 20 > to ? to : x + 20 )) || x=$(( x - 20 < to ? to : x - 20 ))
    point move "$x" "$y"
    sleep 0.02  # pacing: a hand's motions, a few in each of the application's turns at most
  done
}

# Drags the slider across; true when the application hears a new commit within $1 seconds.
slider_drag_arrives() {
  local commits
  commits=$(grep -c '^slider commit' "$work/out" || true)
  point move 240 180
  point down
  glide 240 180 840
  point up
  within "$1" bash -c "(( \$(grep -c '^slider commit' '$work/out') > $commits ))"
}

# A click that cannot pair with the one before it into a double click.
lone_click() {
  past_double_click
  point move "$1" "$2"
  point down
  point up
}

# The screenshots show the pointer's hover: a shot of a text edit is taken with the pointer
# parked away, once the application has shown what the events before asked for.
parked_shot() {
  point move 1069 1909
  rest_at 1070 1910
  shot "$1"
}

# Waits for the seat's keyboard to enter the application's surface: keys typed before the
# application made its wl_keyboard are lost.
keyboard_entered() {
  within $hang grep -q 'wl_keyboard@[0-9]*\.enter' "$work/err" || fail "no keyboard entered the application"
}

# Starts the input-method helper, through two FIFOs since the pointer helper holds the one
# coprocess bash keeps: its commands go to $IM_IN, its lines come from $IM_OUT, its pid is in
# im_pid and its standard error in $work/im.err.
start_input_method() {
  mkfifo "$work/im.in" "$work/im.out"
  "$input_method" <"$work/im.in" >"$work/im.out" 2>"$work/im.err" &
  im_pid=$!
  exec {IM_IN}>"$work/im.in" {IM_OUT}<"$work/im.out"
  # Its input method exists at the compositor once it answers.
  ask_helper "$IM_IN" "$IM_OUT" sent "input method" "$work/im.err" roundtrip
}

# Sends the command "${@:6}" to a helper on descriptor $1 and fails unless its answer on $2 is
# $3; $4 names the helper and $5 is its standard error.
ask_helper() {
  local in=$1 out=$2 due=$3 name=$4 err=$5 reply
  shift 5
  echo "$*" >&"$in"
  read -r -t 5 reply <&"$out" || fail "$name: no answer to '$*': $(cat "$err")"
  [[ $reply == "$due" ]] || fail "$name: '$*': $reply"
}

# Starts helper NAME, the command "${@:2}", through two FIFOs as the input-method helper, and
# waits for its first "ok": `tell NAME ...` sends it a command and waits for its "ok", and
# `stop_helper NAME` ends it. Its standard error is in $work/NAME.err.
declare -A helper_in=() helper_out=() helper_pid=()
start_helper() {
  local name=$1 in out ready
  shift
  mkfifo "$work/$name.in" "$work/$name.out"
  # It holds no end of an earlier helper's FIFOs, which would keep that one's input open.
  (
    for fd in "${helper_in[@]}" "${helper_out[@]}"; do exec {fd}>&-; done
    exec "$@"
  ) <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  helper_pid[$name]=$!
  exec {in}>"$work/$name.in" {out}<"$work/$name.out"
  helper_in[$name]=$in
  helper_out[$name]=$out
  read -r -t 5 ready <&"$out" || fail "$name did not start: $(cat "$work/$name.err")"
  [[ $ready == ok ]] || fail "$name: $ready"
}

tell() {
  local name=$1
  shift
  ask_helper "${helper_in[$name]}" "${helper_out[$name]}" ok "$name" "$work/$name.err" "$@"
}

stop_helper() {
  local name=$1 in=${helper_in[$1]} out=${helper_out[$1]}
  exec {in}>&-
  wait "${helper_pid[$name]}" || fail "$name: $(cat "$work/$name.err")"
  exec {out}<&-
}

# The keyboard helper on the first seat, whose keyboard exists once this returns.
start_keyboard() { start_helper keys "$keyboard_helper"; }

# Sends one command to the keyboard helper ("type TEXT", "key NAME") and waits for the
# compositor to have its keys.
keys() { tell keys "$@"; }

# Ends the keyboard helper, whose keyboard goes with it.
stop_keyboard() { stop_helper keys; }

# Sends one command to the input-method helper and waits for it to reach the compositor.
type_in() { ask_helper "$IM_IN" "$IM_OUT" sent "input method" "$work/im.err" "$@"; }

# Waits for the input-method helper's next line, which must be "$1".
im_says() {
  local reply
  read -r -t 5 reply <&"$IM_OUT" || fail "input method: no '$1': $(cat "$work/im.err")"
  [[ $reply == "$1" ]] || fail "input method: '$reply' where '$1' was due"
}

# Starts the application with the environment given, in software unless that says otherwise,
# then the pointer helper.
start_app() {
  env TOVIK_FORCE_SOFTWARE=1 "$@" WAYLAND_DEBUG=client "$app" >"$work/out" 2>"$work/err" &
  pid=$!
  within 10 grep -qE 'wl_surface@[0-9]+\.damage(_buffer)?\(' "$work/err" || fail "the application never drew: $(tail -5 "$work/err")"
  coproc POINTER { exec "$pointer_helper" 1080 1920 2>"$work/pointer.err"; }
  local ready
  read -r -t 5 ready <&"${POINTER[0]}" || fail "pointer helper did not start: $(cat "$work/pointer.err")"
  # The application makes its wl_pointer once the seat announces the new device.
  within 5 grep -q 'wl_seat@[0-9]*\.get_pointer' "$work/err" || fail "no wl_pointer was made"
}

# Ends the pointer helper, then the application, which must stop in order and without a
# protocol error.
stop_app() {
  exec {POINTER[1]}>&-
  wait "$POINTER_PID" || fail "pointer helper: $(cat "$work/pointer.err")"
  grep -q 'protocol error' "$work/err" && fail "protocol error: $(grep 'protocol error' "$work/err")"
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  (( status == 0 )) || fail "exit status $status: $(grep -v '^\[' "$work/err" | tail -3)"
}
