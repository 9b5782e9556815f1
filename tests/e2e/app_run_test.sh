# The README's run command as a new user meets it: on a fresh clone, with no Wayland session,
# scripts/run alone builds Beamlet, shows the screen on a headless compositor, leaves
# beamlet-screen.png with the code of the address it prints, and Ctrl-C stops everything.
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
run_pid=
cleanup() {
  [[ -n $run_pid ]] && kill -TERM "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

git clone --quiet "$src" "$work/clone"
mkdir "$work/cwd"

# Job control gives the script a process group of its own, as a terminal would, and keeps
# SIGINT from being ignored in it.
set -m
(cd "$work/cwd" && exec env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET "$work/clone/scripts/run" >"$work/out" 2>&1) &
run_pid=$!
set +m

# The build takes minutes, more on a loaded machine.
shown_or_ended() { grep -q '^Screenshot: ' "$work/out" || ! "$rig" running "$run_pid"; }
within 1500 shown_or_ended || fail "no screenshot after 25 minutes: $(tail -n 20 "$work/out")"
grep -q '^Screenshot: ' "$work/out" || fail "scripts/run ended early: $(tail -n 20 "$work/out")"
grep -qxF "Screenshot: $work/cwd/beamlet-screen.png" "$work/out" || fail "no screenshot line: $(tail -n 20 "$work/out")"
address=$(sed -n 's/^Beamlet is running at //p' "$work/out")
[[ $address == http://*:8080 ]] || fail "no address line: $(tail -n 20 "$work/out")"
[[ $(zbarimg -q --raw "$work/cwd/beamlet-screen.png" 2>/dev/null) == "$address" ]] || fail "the screenshot does not show $address"

# Ctrl-C: SIGINT to the whole process group.
kill -INT -- "-$run_pid"
within $hang eval '! "$rig" running "$run_pid"' || fail "scripts/run still runs after Ctrl-C"
wait "$run_pid" 2>/dev/null || true
group=$run_pid
run_pid=
# Zombies have ended; nothing else of the group may be left.
! pgrep -g "$group" -r D,R,S,T,t >/dev/null || fail "processes of the run are left: $(pgrep -ag "$group")"
echo "scripts/run: a fresh clone shows the screen and stops on Ctrl-C"
