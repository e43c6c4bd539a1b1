#!/usr/bin/env bash
# A log call whose arguments do not match its wide format must not compile: wrong_log_calls.cpp
# compiles as it stands, and fails with each wrong call, naming the fault.
# Usage: wrong_log_calls.sh <c++ compiler> <source root>
set -uo pipefail
compiler=$1
root=$2
source_file="${root}/tests/platform/wrong_log_calls.cpp"
compile() {
    "${compiler}" -std=c++20 -fsyntax-only -Wall -Wextra -I"${root}" "$@" "${source_file}" 2>&1
}

if ! output=$(compile); then
    echo "the matching calls do not compile:"
    echo "${output}"
    exit 1
fi
failed=0
expected=(
    [1]=argument_does_not_match_its_wide_conversion
    [2]=argument_does_not_match_its_wide_conversion
    [3]=too_few_arguments_for_the_wide_format
    [4]=too_many_arguments_for_the_wide_format
)
for wrong in 1 2 3 4; do
    if output=$(compile -DKT_WRONG_CALL="${wrong}"); then
        echo "wrong call ${wrong} compiled"
        failed=1
    elif ! grep -q "${expected[$wrong]}" <<<"${output}"; then
        echo "wrong call ${wrong} failed without naming ${expected[$wrong]}:"
        echo "${output}"
        failed=1
    fi
done
exit "${failed}"
