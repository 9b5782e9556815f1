#!/usr/bin/env bash
# The status server's request rate and latency next to nginx (one worker, keep-alive off, the same
# fixed JSON answer), measured in one run with the same client load at 1, 4, 16, 64 and 256
# connections. Usage: bench/status_server_vs_nginx.sh [BUILD] (BENCH_SECONDS: time per step)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup bench
build=${1:-build-bench}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target status_server_bench >/dev/null

dir=$(mktemp -d)
port=18089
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
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; rm -rf "$dir"' EXIT
sleep 0.5

echo "== Beamlet status server"
"$build/bench/status_server_bench" | tee "$dir/beamlet.txt"
echo "== nginx, one worker"
BENCH_HTTP_PORT=$port "$build/bench/status_server_bench" | tee "$dir/nginx.txt"
echo "== Beamlet / nginx"
printf '%11s %14s %14s\n' connections "requests/s" "p99 latency"
paste "$dir/beamlet.txt" "$dir/nginx.txt" | awk 'NR > 1 { printf "%11d %13.2fx %13.2fx\n", $1, $2 / $7, $4 / $9 }'
