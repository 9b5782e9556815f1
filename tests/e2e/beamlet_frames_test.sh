# Beamlet's frames on sway, counted from its Wayland log: with a keyboard on the seat from before
# it starts it draws one frame at the start, and none for 20 clicks, 10 wheel steps, or its
# keyboard going and a new one coming; on a scale-2 output its first buffer is the output's own
# size at buffer scale 2.
#
# Each count ends at a configure the test asks for by resizing the output: every event sent
# before it has been taken by then, and, with no frame of the surface waiting for its callback
# when the count began, every frame those events asked for drawn before the configure is read.
source "$(dirname "$0")/lib.sh"
source "$src/tests/e2e/beamlet_screen.sh"
source "$src/tests/e2e/driven_app.sh"
beamlet=${TOVIK_BUILD_DIR:?}/beamlet/beamlet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pid=

# The ids of the main layer surface and its wl_surface, once Beamlet made them.
find_surface() {
  local made
  made=$(sed -n 's/.*-> zwlr_layer_shell_v1@[0-9]*\.get_layer_surface(new id zwlr_layer_surface_v1@\([0-9]*\), wl_surface@\([0-9]*\),.*/\1 \2/p' \
    "$work/err" | tail -n 1)
  [[ -n $made ]] && read -r layer surface <<<"$made"
}

# The main surface's last frame was shown: its callback came.
shown() {
  awk -v frame="-> wl_surface@$surface.frame(new id wl_callback@" '
    index($0, frame) { callback = substr($0, index($0, frame) + length(frame)); sub(/\).*/, "", callback); done = 0; next }
    callback != "" && !index($0, "->") && index($0, "wl_callback@" callback ".done(") { done = 1 }
    END { exit !done }' "$work/err"
}

# The log holds a line matching $2 from line $1 on.
logged_from() { tail -n "+$1" "$work/err" | grep -c -- "$2" >/dev/null; }

# How many events named $2 (such as wl_pointer@N.button) the log holds from line $1 on.
events_from() { tail -n "+$1" "$work/err" | grep -v -- '->' | grep -c "$2(" || true; }

# Resizes the output to $2 and prints the main surface's frames from line $1 up to the configure
# that answers the resize, once Beamlet has drawn and shown the frame of that configure.
frames_until_resized() {
  local from=$1 size=$2 at
  at=$(mark)
  swaymsg output HEADLESS-1 resolution "$size" >/dev/null
  within 10 bash -c "tail -n +$at '$work/err' | grep -v -- '->' | grep -q 'zwlr_layer_surface_v1@$layer\.configure('" ||
    fail "no configure for $size"
  within 10 bash -c "tail -n +$at '$work/err' | grep -q -- '-> wl_surface@$surface\.attach('" || fail "no frame for $size"
  within 10 shown || fail "the frame for $size was never shown"
  awk -v from="$from" -v at="$at" -v configure="zwlr_layer_surface_v1@$layer.configure(" \
      -v attach="-> wl_surface@$surface.attach(wl_buffer@" '
    NR >= at && index($0, configure) && !index($0, "->") { exit }
    NR >= from && index($0, attach) { n++ }
    END { print n + 0 }' "$work/err"
}

mark() { echo $(( $(wc -l <"$work/err") + 1 )); }

(
  up --compositor sway
  start_keyboard
  # Neither Beamlet nor the pointer helper keeps the keyboard helper's FIFOs open, whose end
  # stops it.
  keys_in=${helper_in[keys]} keys_out=${helper_out[keys]}
  WAYLAND_DEBUG=client start --light {keys_in}>&- {keys_out}<&-
  within 20 find_surface || fail "no main layer surface: $(tail -5 "$work/err")"
  within 20 bash -c "(( \$(grep -c -- '-> wl_surface@$surface\.attach(' '$work/err') > 0 ))" ||
    fail "Beamlet never drew: $(tail -5 "$work/out")"
  # sway gives the keyboard to the surface once it is shown.
  within 10 grep -q 'wl_keyboard@[0-9]*\.enter(' "$work/err" || fail "the keyboard never entered"
  within 10 shown || fail "the first frame was never shown"
  n=$(frames_until_resized 1 1920x1080)
  (( n == 1 )) || fail "$n frames at the start with a keyboard on the seat, where one is due"

  from=$(mark)
  coproc POINTER { exec {keys_in}>&- {keys_out}<&- "$pointer_helper" 1080 1920 2>"$work/pointer.err"; }
  read -r -t 5 ready <&"${POINTER[0]}" || fail "pointer helper did not start: $(cat "$work/pointer.err")"
  within 5 logged_from "$from" 'wl_pointer@[0-9]*\.enter(' || fail "the pointer never entered"
  for i in $(seq 20); do
    point move $(( 100 + 40 * i )) $(( 300 + 60 * i ))
    point down
    point up
  done
  within 5 bash -c "(( \$(tail -n +$from '$work/err' | grep -v -- '->' | grep -c 'wl_pointer@[0-9]*\.button(') == 40 ))" ||
    fail "Beamlet took $(events_from "$from" 'wl_pointer@[0-9]*\.button') of the 40 button events"
  n=$(frames_until_resized "$from" 1080x1920)
  (( n == 0 )) || fail "$n frames for 20 clicks"

  from=$(mark)
  for i in $(seq 10); do point wheel $(( i % 2 == 0 ? 15 : -15 )); done
  within 5 bash -c "(( \$(tail -n +$from '$work/err' | grep -v -- '->' | grep -c 'wl_pointer@[0-9]*\.axis(') == 10 ))" ||
    fail "Beamlet took $(events_from "$from" 'wl_pointer@[0-9]*\.axis') of the 10 wheel steps"
  n=$(frames_until_resized "$from" 1920x1080)
  (( n == 0 )) || fail "$n frames for 10 wheel steps"

  # The keyboard goes, which leaves the surface and the seat, and a new one comes and is entered.
  from=$(mark)
  stop_keyboard
  within 5 logged_from "$from" 'wl_keyboard@[0-9]*\.leave(' || fail "the keyboard never left"
  rm -f "$work/keys.in" "$work/keys.out"
  start_keyboard
  within 10 logged_from "$from" 'wl_keyboard@[0-9]*\.enter(' || fail "the new keyboard never entered"
  n=$(frames_until_resized "$from" 1080x1920)
  (( n == 0 )) || fail "$n frames for a keyboard's leave and enter"

  exec {POINTER[1]}>&-
  wait "$POINTER_PID" || fail "pointer helper: $(cat "$work/pointer.err")"
  stop_keyboard
  stop
  echo "sway: one frame at the start, none for clicks, wheel steps and a keyboard's leave and enter"

  # Started on an output of scale 2, whose size in its own pixels is 1080 × 1920.
  swaymsg output HEADLESS-1 scale 2 >/dev/null
  WAYLAND_DEBUG=client start --light
  within 20 find_surface || fail "scale 2: no main layer surface"
  within 20 grep -q -- "-> wl_surface@$surface\.attach(" "$work/err" || fail "scale 2: Beamlet never drew"
  first=$(/usr/bin/python3 - "$work/err" "$surface" <<'PY'
import re, sys
path, surface = sys.argv[1:]
sizes, scale = {}, 1
for line in open(path, errors="replace"):
    if m := re.search(r"-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), -?\d+, (\d+), (\d+),", line):
        sizes[m[1]] = f"{m[2]}x{m[3]}"
    if m := re.search(rf"-> wl_surface@{surface}\.set_buffer_scale\((\d+)\)", line):
        scale = int(m[1])
    if m := re.search(rf"-> wl_surface@{surface}\.attach\(wl_buffer@(\d+),", line):
        print(f"{sizes.get(m[1], '?')} at scale {scale}")
        break
PY
)
  [[ $first == "1080x1920 at scale 2" ]] || fail "scale 2: the first buffer is $first"
  stop
  echo "sway at scale 2: the first buffer is $first"
) || exit 1
