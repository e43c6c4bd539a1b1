#!/usr/bin/env bash
# Fuzzes every target of a KT_FUZZ build for a bounded time, each on a copy of its committed
# corpus (new inputs stay out of the repository). Any finding fails the run; its input is kept
# as <build>/fuzz-findings/<target>-crash-* and shown in hex. Each target's full libFuzzer
# output is kept in <build>/fuzz-findings/<target>.log; the run shows its closing statistics,
# or the report of what was found.
#   bash tests/fuzz/run_fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -uo pipefail
build=$(realpath "$1")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
findings="${build}/fuzz-findings"
mkdir -p "${findings}"
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

passed=0
failed=0
for corpus in "${here}"/corpus/*/; do
    name=$(basename "${corpus}")
    target="${build}/tests/fuzz/${name}_fuzz"
    echo "=== fuzz ${name} for ${seconds} s"
    if [ ! -x "${target}" ]; then
        echo "!! ${target} is not built"
        failed=$((failed + 1))
        continue
    fi
    cp -r "${corpus}" "${work}/${name}"
    log="${findings}/${name}.log"
    # Texts the code under test prints go nowhere (-close_fd_mask=1); libFuzzer reports on stderr.
    if "${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -close_fd_mask=1 -print_final_stats=1 \
        -artifact_prefix="${findings}/${name}-" "${work}/${name}" >"${log}" 2>&1; then
        passed=$((passed + 1))
        grep -E '^(Done|stat::)' "${log}"
    else
        failed=$((failed + 1))
        tail -n 60 "${log}"
        for found in "${findings}/${name}"-crash-* "${findings}/${name}"-leak-* \
            "${findings}/${name}"-timeout-* "${findings}/${name}"-oom-*; do
            [ -e "${found}" ] || continue
            echo "!! finding ${found}:"
            od -A d -t x1 "${found}" | head -40
        done
    fi
done
echo "fuzzing: ${passed} targets ran clean, ${failed} did not"
[ "${failed}" -eq 0 ]
