#!/usr/bin/env bash
# Counts what the server does per message with perf stat while the load tool runs one closed-loop
# row against it: CPU time, context switches and the system calls of the hand-off (futex) and of
# the socket (recvfrom, sendto), and all system calls, each divided by the replies sent (one
# sendto each; the X11 connection reads with recvfrom too).
# Steadier than wall-clock figures on a shared machine.
#
#   bench/perf_per_message.sh [BUILD_DIR] [--path ws|wss] [--clients N] [--x11] LABEL=BINARY...
#
# The server injects into the recorder, or with --x11 into an Xvfb started here for the run.
# Needs root (network namespace, port 81), perf and openssl (and Xvfb for --x11).
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
    tool=$2 work=$3 path=$4 clients=$5 input=$6 label=$7 server=$8
    ip link set lo up
    cd "$work"
    x_pid=
    if [[ "$input" == x11 ]]; then
        Xvfb -displayfd 1 -nolisten tcp -screen 0 1600x1200x24 >"$work/display" 2>/dev/null &
        x_pid=$!
        for _ in $(seq 200); do
            [[ -s "$work/display" ]] && break
            sleep 0.05
        done
        export DISPLAY=:$(head -n1 "$work/display")
    fi
    KINETROPE_INPUT=$input XDG_CONFIG_HOME="$work/config" "$server" >"$work/server.log" 2>&1 \
        </dev/null &
    pid=$!
    for _ in $(seq 200); do
        grep -q ":: waiting for client connection" "$work/server.log" && break
        sleep 0.05
    done
    # A server that found no display would be counted injecting nowhere.
    if grep -q "^!! no input backend" "$work/server.log"; then
        echo "perf_per_message: $label found no input backend:" >&2
        cat "$work/server.log" >&2
        kill -TERM "$pid"
        exit 1
    fi
    events=task-clock,context-switches,syscalls:sys_enter_futex,syscalls:sys_enter_recvfrom
    events+=,syscalls:sys_enter_sendto,raw_syscalls:sys_enter
    perf stat -x, -e "$events" -p "$pid" -o "$work/perf.txt" &
    perf_pid=$!
    rc=0
    "$tool" --pid "$pid" --clients "$clients" --paths "$path" --modes closed >/dev/null 2>&1 || rc=$?
    kill -INT "$perf_pid"
    wait "$perf_pid" || true
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    [[ -n "$x_pid" ]] && kill -TERM "$x_pid" && wait "$x_pid" || true
    awk -F, -v label="$label" '/^[0-9]/ { v[$3] = $1 }
        END {
            n = v["syscalls:sys_enter_sendto"]
            printf "| %s | %d | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", label, n,
                v["task-clock"] * 1000 / n, v["context-switches"] / n,
                v["syscalls:sys_enter_futex"] / n, v["syscalls:sys_enter_recvfrom"] / n,
                v["syscalls:sys_enter_sendto"] / n, v["raw_syscalls:sys_enter"] / n
        }' "$work/perf.txt"
    exit "$rc"
fi

build=build
if [[ $# -gt 0 && "$1" != --* && "$1" != *=* ]]; then
    build=$1
    shift
fi
tool=$(cd "$build" && pwd)/bench/load/kinetrope_load
path=ws clients=1 input=recorder
servers=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --path) path=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --x11) input=x11; shift ;;
    *=*) servers+=("$1"); shift ;;
    *) echo "perf_per_message: unknown argument $1" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d /tmp/kinetrope-perf.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/self_signed_pem.sh" "$work"
echo "| build | replies | CPU µs | context switches | futex | recvfrom | sendto | all calls |"
echo "|---|---|---|---|---|---|---|---|"
for labelled_binary in "${servers[@]}"; do
    unshare --net "$0" --inside "$tool" "$work" "$path" "$clients" "$input" \
        "${labelled_binary%%=*}" "$(realpath "${labelled_binary#*=}")"
done
echo
echo "per reply sent, $path, $clients client(s), closed loop, input $input, whole tool run"
echo "with its warm-up"
