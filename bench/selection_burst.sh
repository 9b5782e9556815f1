#!/usr/bin/env bash
# How often a client keeps its connection when another client offers a selection of TYPES types:
# sway writes the offer to the focused client and to every data-control client in one go, and
# drops a client whose socket it finds full. Each trial starts a headless sway with the test
# application (its edit focused; where GTK 3 is installed, every other trial a GTK 3 entry in its
# place) and `wl-paste --watch` beside it, has the rig's hostile client offer the types, and
# tells who is still connected; the counts come last. Load the machine beside it to see what load
# does to each. Usage: bench/selection_burst.sh [BUILD [TRIALS [TYPES]]] (TYPES 10000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-bench}")
trials=${2:-10}
types=${3:-10000}
targets=(input_test_app virtual_pointer hostile_client)
source bench/key_bench.sh
hostile=$build/tests/e2e/hostile_client
clients=(tovik)
[[ -x $build/bench/gtk_edit_peer ]] && clients+=(gtk-entry)

# One trial with CLIENT focused; prints "CLIENT stayed|dropped wl-paste stayed|dropped".
trial() {
  local client=$1
  (
    rig_up --compositor sway
    coproc POINTER { exec "$pointer_helper" 1080 1920 2>"$work/pointer.err"; }
    local reply
    read -r -t 5 reply <&"${POINTER[0]}" || fail "pointer helper did not start: $(cat "$work/pointer.err")"
    shot empty
    if [[ $client == tovik ]]; then
      env TOVIK_FORCE_SOFTWARE=1 "$app" >"$work/out" 2>"$work/err" {POINTER[0]}<&- {POINTER[1]}>&- &
    else
      "$build/bench/gtk_edit_peer" entry >"$work/out" 2>"$work/err" {POINTER[0]}<&- {POINTER[1]}>&- &
    fi
    local pid=$!
    drawn() { shot drawn && [[ $(pixels changed empty drawn) != none ]]; }
    within 20 drawn || fail "$client never drew"
    lone_click 540 420
    # wl-paste is bound once it has shown a selection set after it started; it writes each
    # selection without a line feed.
    wl-paste --watch cat >"$work/pasted" 2>"$work/wl-paste.err" {POINTER[0]}<&- {POINTER[1]}>&- &
    local watcher=$!
    wl-copy before 2>/dev/null
    ends_with() { [[ $(tail -c "${#1}" "$work/pasted") == "$1" ]]; }
    within 10 ends_with before || fail "wl-paste --watch did not start"
    rm -f "$work/hostile.in"
    mkfifo "$work/hostile.in"
    "$hostile" offer "$types" <"$work/hostile.in" >"$work/hostile.out" 2>"$work/hostile.err" \
      {POINTER[0]}<&- {POINTER[1]}>&- &
    local offering=$!
    exec {HOSTILE_IN}>"$work/hostile.in"
    # The offering client reads its own offer as a plain client does, and sway may drop it.
    within 30 bash -c "grep -qx offered '$work/hostile.out' || ! kill -0 $offering 2>/dev/null" ||
      fail "hostile_client: no offer"
    exec {HOSTILE_IN}>&-
    wait "$offering" || true
    # A selection set after the burst: sway has written everything before it to every client.
    wl-copy after 2>/dev/null
    within 10 bash -c '[[ $(timeout 5 wl-paste -n 2>/dev/null) == after ]]' || fail "wl-copy did not take the selection"
    # A compositor that dropped a client tells it only once it hears from it: the test
    # application asks after every burst, the GTK peer is asked, and wl-paste --watch, which
    # never asks, shows the selection set after the burst only if it kept its connection.
    local mine=stayed theirs=stayed
    if [[ $client == tovik ]]; then
      kill -0 "$pid" 2>/dev/null && ! grep -q 'wayland connection lost' "$work/err" || mine=dropped
    else
      kill -USR1 "$pid" 2>/dev/null || true
      within 10 bash -c "grep -q '^conn' '$work/out' || ! kill -0 $pid 2>/dev/null" || true
      grep -qx connected "$work/out" || mine=dropped
    fi
    within 5 ends_with after || theirs=dropped
    echo "$client $mine wl-paste $theirs"
    kill "$watcher" "$pid" 2>/dev/null || true
    exec {POINTER[1]}>&-
    wait 2>/dev/null || true
  )
}

for (( i = 0; i < trials; i++ )); do
  client=${clients[i % ${#clients[@]}]}
  result=$(trial "$client") || result="$client failed"
  echo "$(date +%T) load $(cut -d' ' -f1 /proc/loadavg): $result" | tee -a "$work/results"
done
for client in "${clients[@]}"; do
  echo "$client: stayed in $(grep -c ": $client stayed" "$work/results" || true) of $(grep -c ": $client " "$work/results" || true)"
done
echo "wl-paste: stayed in $(grep -c 'wl-paste stayed' "$work/results" || true) of $(grep -c 'wl-paste' "$work/results" || true)"
