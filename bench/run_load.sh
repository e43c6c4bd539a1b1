#!/usr/bin/env bash
# Measures kinetrope end to end on this machine: starts the server in a network namespace of its
# own (port 81 free, only loopback traffic) with the recorder in place of X11 and a fresh
# certificate for wss://, runs the load tool for 1, 8 and 32 clients over ws:// and wss://, and
# prints one table. Builds nothing: give it a Release build directory (default: build).
#
#   bench/run_load.sh [BUILD_DIR] [kinetrope_load options, e.g. --seconds 4]
#
# Needs root (network namespace, port 81) and openssl.
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
    server=$2 tool=$3 work=$4
    shift 4
    ip link set lo up
    cd "$work"
    KINETROPE_INPUT=recorder KINETROPE_RECORD=/dev/null XDG_CONFIG_HOME="$work/config" \
        "$server" >"$work/server.log" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 200); do
        grep -q ":: waiting for client connection" "$work/server.log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -q ":: waiting for client connection" "$work/server.log"; then
        echo "run_load: the server did not start; its log:" >&2
        cat "$work/server.log" >&2
        kill -TERM "$pid" 2>/dev/null || true
        exit 1
    fi
    rc=0
    "$tool" --pid "$pid" "$@" || rc=$?
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    exit "$rc"
fi

build=build
if [[ $# -gt 0 && "$1" != --* ]]; then
    build=$1
    shift
fi
build=$(cd "$build" && pwd)
server=$build/app/kinetrope
tool=$build/bench/load/kinetrope_load
for f in "$server" "$tool"; do
    [[ -x "$f" ]] || { echo "run_load: $f not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kinetrope-load.XXXXXX)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -subj /CN=localhost -days 30 2>/dev/null
cat "$work/cert.pem" "$work/key.pem" >"$work/localhost.pem"

unshare --net "$0" --inside "$server" "$tool" "$work" --clients 1,8,32 --paths ws,wss "$@"
