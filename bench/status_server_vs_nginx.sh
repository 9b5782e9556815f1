#!/usr/bin/env bash
# The status server's request rate and latency next to nginx (one worker, keep-alive off, the same
# fixed JSON answer), measured in one run with the same client load. First with clients that
# each make one request per connection after another, at 1, 4, 16, 64 and 256 connections
# (bench/status_server_bench.cpp); then under wrk at 4 and 64 connections, its requests asking
# for the connection to be closed and not (the server closes it either way), whose clients write
# their request only once the connection is made: a connection accepted before its request came
# shows there how long it waits. Usage: bench/status_server_vs_nginx.sh [BUILD] (BENCH_SECONDS:
# time per step of the first part, default 3; WRK_SECONDS of the second, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup bench
build=${1:-build-bench}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target status_server_bench status_server_alone >/dev/null

dir=$(mktemp -d)
port=18089
beamlet_port=18090
cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $dir;
  server {
    listen 127.0.0.1:$port;
    location = /api/v1/status {
      default_type application/json;
      return 200 '{"service":"Beamlet REST API","status":"ok","version":"1.0"}';
    }
  }
}
CONF
nginx -c "$dir/nginx.conf" -p "$dir" &
nginx_pid=$!
"$build/bench/status_server_alone" "$beamlet_port" &
beamlet_pid=$!
trap 'kill $nginx_pid $beamlet_pid 2>/dev/null; wait $nginx_pid $beamlet_pid 2>/dev/null; rm -rf "$dir"' EXIT
sleep 0.5

echo "== Beamlet status server"
"$build/bench/status_server_bench" | tee "$dir/beamlet.txt"
echo "== nginx, one worker"
BENCH_HTTP_PORT=$port "$build/bench/status_server_bench" | tee "$dir/nginx.txt"
echo "== Beamlet / nginx"
printf '%11s %14s %14s\n' connections "requests/s" "p99 latency"
paste "$dir/beamlet.txt" "$dir/nginx.txt" | awk 'NR > 1 { printf "%11d %13.2fx %13.2fx\n", $1, $2 / $7, $4 / $9 }'

# One wrk step on a port: requests per second, the 99th percentile in milliseconds, and the
# requests that failed or took over wrk's 2 s. Four threads make new connections fast enough to
# keep the listen queue filled at 64 connections.
wrk_step() {
  local port=$1 connections=$2 keep_alive=$3
  local close=()
  [[ $keep_alive == on ]] || close=(-H "Connection: close")
  wrk -t 4 -c "$connections" -d "${WRK_SECONDS:-5}s" --latency "${close[@]}" "http://127.0.0.1:$port/api/v1/status" |
    awk '
      function ms(text) {
        if (text ~ /us$/) return text / 1000
        if (text ~ /ms$/) return text + 0
        if (text ~ /s$/) return text * 1000
        return text * 60000  # minutes
      }
      $1 == "99%" { p99 = ms($2) }
      $1 == "Requests/sec:" { rate = $2 }
      /Socket errors/ { gsub(/,/, ""); failed += $4 + $6 + $8; late = $10 }
      /Non-2xx/ { failed += $NF }
      END { printf "%.0f %.2f %d %d\n", rate, p99, failed, late }'
}

echo "== wrk, ${WRK_SECONDS:-5} s a step: Beamlet and nginx, and their ratio"
printf '%11s %10s %12s %12s %7s %12s %12s %7s %15s\n' connections keep-alive "beamlet r/s" "nginx r/s" ratio \
  "beamlet p99" "nginx p99" ratio "failed/over 2 s"
for connections in 4 64; do
  for keep_alive in off on; do
    read -r b_rate b_p99 b_failed b_late < <(wrk_step "$beamlet_port" "$connections" "$keep_alive")
    read -r n_rate n_p99 n_failed n_late < <(wrk_step "$port" "$connections" "$keep_alive")
    awk -v c="$connections" -v k="$keep_alive" -v br="$b_rate" -v nr="$n_rate" -v bp="$b_p99" -v np="$n_p99" \
      -v bf="$b_failed/$b_late" -v nf="$n_failed/$n_late" 'BEGIN {
        printf "%11d %10s %12d %12d %6.2fx %10.2fms %10.2fms %6.2fx %7s %7s\n",
          c, k, br, nr, br / nr, bp, np, bp / np, bf, nf }'
  done
done
