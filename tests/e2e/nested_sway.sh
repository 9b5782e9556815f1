# A sway nested in the rig's sway on its Wayland back end, for the whole-program tests that source
# this after lib.sh in a rig brought up with sway: each of its outputs is a window of the rig's
# sway, and killing that window removes the output.

# Starts it as nobody, as the rig's, in the rig's runtime directory: `nested` is its pid,
# `nested_sock` its IPC socket and `nested_display` its Wayland display; `host_sock` and
# `host_display` are the rig's. Leaving the subshell stops it, the process in `pid` if any, then
# the rig.
start_nested_sway() {
  host_sock=$SWAYSOCK
  host_display=$WAYLAND_DISPLAY
  printf 'xwayland disable\ndefault_border none\n' >"$TOVIK_RIG_DIR/nested.conf"
  chmod 644 "$TOVIK_RIG_DIR/nested.conf"
  env -i PATH="$PATH" HOME="$XDG_RUNTIME_DIR" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$host_display" \
    WLR_BACKENDS=wayland WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    sway -c "$TOVIK_RIG_DIR/nested.conf" >"$work/nested.log" 2>&1 </dev/null &
  nested=$!
  # Each step may find its process gone already; the rig goes down whatever they find.
  trap 'kill "$nested" 2>/dev/null || true; [[ -z ${pid:-} ]] || kill -KILL "$pid" 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"' EXIT
  within 15 compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.$nested.sock" >/dev/null ||
    fail "nested sway did not start: $(tail -5 "$work/nested.log")"
  nested_sock=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.$nested.sock")
  nested_display=
  local socket
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ $socket == *.lock || ${socket##*/} == "$host_display" ]] || nested_display=${socket##*/}
  done
  [[ -n $nested_display ]] || fail "no socket of the nested sway"
}

# The names of the nested sway's outputs, on one line.
nested_outputs() { swaymsg -s "$nested_sock" -t get_outputs | grep -o '"name": "[^"]*"' | cut -d'"' -f4 | paste -sd ' '; }

# Adds an output to the nested sway and waits until it has $1 outputs.
add_nested_output() {
  swaymsg -s "$nested_sock" create_output >/dev/null
  within 10 bash -c "[[ \$(swaymsg -s '$nested_sock' -t get_outputs | grep -c '\"name\"') == $1 ]]" ||
    fail "the nested sway has outputs $(nested_outputs), not $1"
}

# Removes the nested sway's output $1, closing its window in the rig's sway, and waits until it
# is gone.
remove_nested_output() {
  swaymsg -s "$host_sock" "[title=\"wlroots - $1\"] kill" >/dev/null
  within 10 bash -c "! swaymsg -s '$nested_sock' -t get_outputs | grep -q '\"name\": \"$1\"'" ||
    fail "$1 stayed: the nested sway has $(nested_outputs)"
}
