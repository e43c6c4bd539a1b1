#!/usr/bin/env bash
# Regenerates the README's before/after performance table in one go: builds the server as it was
# at each commit named in bench/perf_history.txt (once; kept in a cache by commit), then measures
# them all in one load run, each against the floor of its own turn, and prints one table.
#
#   bench/perf_history.sh [BUILD_DIR] [kinetrope_load options, e.g. --modes closed]
#
# BUILD_DIR (default: build) is a Release build holding kinetrope_load and the allocation
# counter. The cache is $KT_PERF_CACHE, default ~/.cache/kinetrope-perf. Needs root, as
# run_load.sh does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=build
if [[ $# -gt 0 && "$1" != --* ]]; then
    build=$1
    shift
fi
cache=${KT_PERF_CACHE:-$HOME/.cache/kinetrope-perf}
mkdir -p "$cache"

servers=()
while read -r commit label; do
    [[ -z "$commit" || "$commit" == \#* ]] && continue
    sha=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
    binary=$cache/$sha/kinetrope
    if [[ ! -x "$binary" ]]; then
        echo "perf_history: building $label ($sha)" >&2
        rm -rf "$cache/$sha"
        mkdir -p "$cache/$sha/src"
        git -C "$repo" archive "$sha" | tar -x -C "$cache/$sha/src"
        cmake -S "$cache/$sha/src" -B "$cache/$sha/build" -DCMAKE_BUILD_TYPE=Release \
            -DKT_BENCH=OFF >/dev/null
        cmake --build "$cache/$sha/build" -j2 --target kinetrope >/dev/null
        cp "$cache/$sha/build/app/kinetrope" "$binary"
        rm -rf "$cache/$sha/src" "$cache/$sha/build"
    fi
    servers+=(--server "$label=$binary")
done <"$here/perf_history.txt"

exec "$here/run_load.sh" "$build" "${servers[@]}" "$@"
