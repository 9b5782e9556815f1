# Clients of the accessible objects never hold the end of the run: while two clients flood the
# test application with GetRole and a third sends one SetTextContents of 100 MiB to its entry, the
# application exits cleanly soon after SIGTERM. The bound is one a loaded machine meets with the
# sanitized build (the exit takes under 1 s on an idle one); a client that holds the exit holds it
# for as long as it talks.
source "$(dirname "$0")/lib.sh"
app=${TOVIK_BUILD_DIR:?}/tests/e2e/input_test_app
flood=$(dirname "$0")/a11y_flood.py
app_id=org.example.tovik-input-test
work=$(mktemp -d /tmp/tovik-a11y-exit.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

run() {
  rig_up
  clients=()  # not local: the EXIT trap that stops them runs after run() has returned
  trap 'kill "${clients[@]}" 2>/dev/null || true; "$rig" down "$TOVIK_RIG_DIR"; rm -rf "$work"' EXIT
  TOVIK_FORCE_SOFTWARE=1 "$app" >"$work/out" 2>"$work/err" &
  local pid=$!
  local name
  for name in flood1 flood2; do
    /usr/bin/python3 "$flood" flood "$app_id" >"$work/$name" 2>&1 &
    clients+=($!)
  done
  /usr/bin/python3 "$flood" big "$app_id" 100 >"$work/big" 2>&1 &
  clients+=($!)
  for name in flood1 flood2 big; do
    within 60 grep -qx ready "$work/$name" || fail "$name never got going: $(cat "$work/$name")"
  done

  local start end status=0
  start=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || status=$?
  end=$(date +%s%N)
  local ms=$(( (end - start) / 1000000 ))
  (( status == 0 )) || fail "exit status $status: $(grep -v '^\[' "$work/err" | tail -3)"
  (( ms < 5000 )) || fail "the application took $ms ms to exit after SIGTERM"
  echo "exited $ms ms after SIGTERM"
}

run
echo "a11y exit: ok"
