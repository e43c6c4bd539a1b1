#!/usr/bin/env bash
# Measures kinetrope end to end on this machine: starts the server in a network namespace of its
# own (port 81 free, only loopback traffic) with the recorder in place of X11 and a fresh
# certificate for wss://, runs the load tool for 1, 8 and 32 clients over ws:// and wss://, and
# prints one table. Builds nothing: give it a Release build directory (default: build).
#
#   bench/run_load.sh [BUILD_DIR] [--server LABEL=BINARY]... [kinetrope_load options]
#
# With --server, each named binary is measured in turn in the same namespace, each against the
# floor of its own run, and the table gets a column with the label; without, the build's own
# kinetrope is measured. Needs root (network namespace, port 81) and openssl.
set -euo pipefail

# Starts one server, runs the tool against it and stops it; the tool's output goes to stdout.
measure_one() {
    local server=$1 tool=$2 work=$3
    shift 3
    local counter=() counted=()
    if [[ -f "$alloc_counter" ]]; then
        : >"$work/allocations"
        counter=(LD_PRELOAD="$alloc_counter" KINETROPE_ALLOC_COUNT="$work/allocations")
        counted=(--alloc-count "$work/allocations")
    fi
    env "${counter[@]}" KINETROPE_INPUT=recorder XDG_CONFIG_HOME="$work/config" \
        "$server" >"$work/server.log" 2>&1 </dev/null &
    local pid=$!
    for _ in $(seq 200); do
        grep -q ":: waiting for client connection" "$work/server.log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if ! grep -q ":: waiting for client connection" "$work/server.log"; then
        echo "run_load: the server $server did not start; its log:" >&2
        cat "$work/server.log" >&2
        kill -TERM "$pid" 2>/dev/null || true
        return 1
    fi
    local rc=0
    "$tool" --pid "$pid" "${counted[@]}" "$@" || rc=$?
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    return "$rc"
}

# Puts the label in front of every table line of one run: a header only for the first run.
label_rows() {
    local label=$1 first=$2
    awk -v label="$label" -v first="$first" '
        /^\| mode / { if (first) print "| build " $0; next }
        /^\|-/ { if (first) print "|------:" $0; next }
        /^\|/ { print "| " label " " $0; next }
        NF { notes = notes label ": " $0 "\n" }
        END { printf "%s", notes > "/dev/stderr" }'
}

if [[ "${1:-}" == "--inside" ]]; then
    tool=$2 work=$3 servers=$4
    alloc_counter=$(dirname "$tool")/../alloc_counter/libkinetrope_alloc_counter.so
    shift 4
    ip link set lo up
    cd "$work"
    if [[ "$servers" != *=* ]]; then
        measure_one "$servers" "$tool" "$work" "$@"
        exit
    fi
    rc=0 first=1
    IFS=';' read -ra pairs <<<"$servers"
    for pair in "${pairs[@]}"; do
        measure_one "${pair#*=}" "$tool" "$work" "$@" >"$work/run.txt" || rc=1
        label_rows "${pair%%=*}" "$first" <"$work/run.txt" 2>>"$work/notes.txt"
        first=0
    done
    echo
    cat "$work/notes.txt"
    exit "$rc"
fi

build=build
if [[ $# -gt 0 && "$1" != --* ]]; then
    build=$1
    shift
fi
build=$(cd "$build" && pwd)
tool=$build/bench/load/kinetrope_load
servers=()
tool_args=()
while [[ $# -gt 0 ]]; do
    if [[ "$1" == --server ]]; then
        [[ $# -ge 2 && "$2" == ?*=?* ]] || { echo "run_load: --server LABEL=BINARY" >&2; exit 2; }
        servers+=("${2%%=*}=$(realpath "${2#*=}")")
        shift 2
    else
        tool_args+=("$1")
        shift
    fi
done
if [[ ${#servers[@]} -eq 0 ]]; then
    server_list=$build/app/kinetrope
    checked=("$server_list")
else
    server_list=$(IFS=';'; echo "${servers[*]}")
    checked=("${servers[@]#*=}")
fi
for f in "$tool" "${checked[@]}"; do
    [[ -x "$f" ]] || { echo "run_load: $f not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kinetrope-load.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/self_signed_pem.sh" "$work"

unshare --net "$0" --inside "$tool" "$work" "$server_list" --clients 1,8,32 --paths ws,wss \
    "${tool_args[@]}"
