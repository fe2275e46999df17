#!/usr/bin/env bash
# Streams a flood of small events from maltrove-devserver to a plain HTTP reader (curl -N into
# /dev/null) and prints events per second, once while the events are produced (live) and once
# replayed from the stored list.
#   bench/devserver/flood_stream.sh [build-dir] [events]
set -euo pipefail
build_dir="${1:-build}"
events="${2:-100000}"
server="$build_dir/maltrove-devserver"
[ -x "$server" ] || { echo "missing $server (build the maltrove-devserver target)" >&2; exit 1; }

work="$(mktemp -d)"
chmod 700 "$work"
mkdir "$work/project"
key="$(head -c 24 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=\n')"
# The key goes to curl through a header file, never on a command line.
printf 'Authorization: Bearer %s\n' "$key" > "$work/auth"

MALTROVE_ADMIN_KEY="$key" "$server" --port 0 --flood "$events" > "$work/server.out" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

url=""
for _ in $(seq 200); do
  url="$(grep -o 'http://127.0.0.1:[0-9]*' "$work/server.out" || true)"
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || { echo "devserver did not start" >&2; exit 1; }

post() { curl -sS -H @"$work/auth" -H 'Content-Type: application/json' -d "$2" "$url$1"; }
session="$(post /api/v1/sessions "{\"request_id\":\"bench\",\"project_path\":\"$work/project\"}" |
  grep -o '"session_id":"[^"]*"' | cut -d'"' -f4)"
stream_url="$url/api/v1/sessions/$session/stream?after_seq=0"

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%d events in %.3f s: %.0f events/s\n", n, b - a, n / (b - a) }'; }

total=$((events + 1)) # the user message, then the flood
start="$(now)"
post "/api/v1/sessions/$session/executions" '{"request_id":"flood","prompt":"flood"}' > /dev/null
curl -sSN -H @"$work/auth" "$stream_url" > /dev/null
end="$(now)"
printf 'live:   '
rate "$total" "$start" "$end"

start="$(now)"
curl -sSN -H @"$work/auth" "$stream_url" > /dev/null
end="$(now)"
printf 'replay: '
rate "$total" "$start" "$end"

received="$(curl -sSN -H @"$work/auth" "$stream_url" | grep -c '^event: session_event')"
[ "$received" -eq "$total" ] || { echo "expected $total events on the stream, got $received" >&2; exit 1; }
echo "check:  all $received events delivered, stream ended"
