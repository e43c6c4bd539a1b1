#!/usr/bin/env bash
# Creates the Wine prefix the Windows tests run in (private copies of it for the end-to-end
# tests), as Windows 10, unless it is there already. Wine's first-run notices are kept out.
#   usage: make_prefix.sh <prefix>
set -euo pipefail
prefix=$1
if [[ -f "${prefix}/system.reg" && -f "${prefix}/.kinetrope-ready" ]]; then
    exit 0
fi
rm -rf "${prefix}"
export WINEPREFIX=${prefix} WINEDEBUG=-all
unset DISPLAY
wineboot --init >/dev/null 2>&1
# The Windows the program is written for: every version from 6.2 on answers as 6.2 to it.
wine winecfg -v win10 >/dev/null 2>&1
wineserver --wait
touch "${prefix}/.kinetrope-ready"
