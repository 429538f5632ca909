#!/usr/bin/env bash
# Starts a server, waits until its page answers, runs the browser check on it, ends the server.
# Usage: serve_and_check.sh URL SCREENSHOT [CHECK OPTIONS...] -- SERVER COMMAND...
#   URL "-" means the server announces where it listens: a line "http://..." of its own, or the
#   program's "Free port found at PORT" (it moves up from its default port when that is held).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
url=$1 screenshot=$2
shift 2
check=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do check+=("$1"); shift; done
[ $# -gt 1 ] || { echo "serve_and_check: no server command" >&2; exit 2; }
shift

output=$(mktemp)
# A session of its own, so that the server and whatever it starts end together.
setsid "$@" >"$output" 2>&1 </dev/null &
server=$!
finish() {
    kill -TERM -- "-$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "--- server output"; cat "$output"; rm -f "$output"
}
trap finish EXIT

deadline=$((SECONDS + ${SERVER_START_TIMEOUT:-30}))
announced() {
    local found
    found=$(grep -m 1 -o '^http://[^ ]*' "$output") ||
        found=$(grep -m 1 -o 'Free port found at [0-9]*' "$output" | sed 's|.* |http://127.0.0.1:|')
    [ -n "$found" ] && echo "$found"
}
until { [ "$url" != "-" ] || url=$(announced) || url=-; } && [ "$url" != "-" ] &&
      curl -sf -o /dev/null --max-time 2 "$url/"; do
    kill -0 "$server" 2>/dev/null || { echo "serve_and_check: the server ended" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "serve_and_check: $url does not answer" >&2; exit 1; }
    sleep 0.2
done
node "$here/page_check.mjs" "$url" "$screenshot" "${check[@]}"
