# The test application under a headless compositor, driven by the virtual-pointer helper, for the
# tests that source it after lib.sh. They set `work` (a scratch directory) first; `start_app`
# leaves the application's pid in `pid`, its standard output in $work/out and its Wayland log in
# $work/err.
app=${TOVIK_BUILD_DIR:?}/tests/e2e/input_test_app
pointer_helper=$TOVIK_BUILD_DIR/tests/e2e/virtual_pointer
input_method=$TOVIK_BUILD_DIR/tests/e2e/input_method
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

shot() { env -u WAYLAND_DEBUG grim -t ppm "$work/$1.ppm"; }

# Reads screenshots taken by `shot`:
#   changed A B          bounding box X0 Y0 X1 Y1 (exclusive) of the pixels that differ, or none
#   changed_in A B X0 Y0 X1 Y1   how many pixels of that rectangle differ
#   pixel A X Y          R G B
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
    stride = width * 3
    xs, ys = [], []
    for y in range(height):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        if ra == rb:
            continue
        diff = [x for x in range(width) if ra[x * 3:x * 3 + 3] != rb[x * 3:x * 3 + 3]]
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

# Sends one command to the pointer helper and waits for its answer.
point() {
  echo "$*" >&"${POINTER[1]}"
  local reply
  read -r -t 5 reply <&"${POINTER[0]}" || fail "pointer helper: no answer to '$*'"
  [[ $reply == ok ]] || fail "pointer helper: '$*': $reply"
}

# Moves the pointer from (x0, y) to (x1, y) in steps of 20 pixels.
glide() {
  local x=$1 y=$2 to=$3
  while (( x != to )); do
    (( to > x )) && x=$(( x + 20 > to ? to : x + 20 )) || x=$(( x - 20 < to ? to : x - 20 ))
    point move "$x" "$y"
    sleep 0.02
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
  sleep 0.5
  point move "$1" "$2"
  point down
  point up
}

# The screenshots show the pointer: a shot of a text edit is taken with it parked away.
parked_shot() {
  point move 1070 1910
  sleep 0.3
  shot "$1"
}

# Starts the input-method helper, through two FIFOs since the pointer helper holds the one
# coprocess bash keeps: its commands go to $IM_IN, its lines come from $IM_OUT, its pid is in
# im_pid and its standard error in $work/im.err.
start_input_method() {
  mkfifo "$work/im.in" "$work/im.out"
  "$input_method" <"$work/im.in" >"$work/im.out" 2>"$work/im.err" &
  im_pid=$!
  exec {IM_IN}>"$work/im.in" {IM_OUT}<"$work/im.out"
}

# Sends one command to the input-method helper and waits for it to reach the compositor.
type_in() {
  echo "$*" >&"$IM_IN"
  local reply
  read -r -t 5 reply <&"$IM_OUT" || fail "input method: no answer to '$*': $(cat "$work/im.err")"
  [[ $reply == sent ]] || fail "input method: '$*': $reply"
}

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
