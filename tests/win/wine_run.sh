#!/usr/bin/env bash
# Runs a Windows test program under Wine in the build's prefix (see make_prefix.sh); CTest
# calls it as the emulator for the Windows build's test executables. Unit tests need no display.
set -euo pipefail
export WINEPREFIX=${KT_WINE_PREFIX:?the build sets KT_WINE_PREFIX} WINEDEBUG=-all
unset DISPLAY
exec wine "$@"
