#!/usr/bin/env bash
# Runs a Windows program under Wine:
#   wine-emulator.sh DEFAULT_PREFIX PROGRAM.exe ARGS...
#   wine-emulator.sh DEFAULT_PREFIX          (only makes the prefix ready)
#
# The Wine prefix is WINEPREFIX when set, else DEFAULT_PREFIX (the build's
# own). It is created on first use, once even when ctest starts many programs
# at the same time, and needs no X display.
set -euo pipefail

default_prefix=$1
shift
export WINEPREFIX=$(realpath -m "${WINEPREFIX:-$default_prefix}")
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install dialogs, no window for the first-run update.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
      if ! WINEARCH=win32 wineboot --init >"$WINEPREFIX.log" 2>&1; then
        echo "wine-emulator: wineboot failed, see $WINEPREFIX.log" >&2
        exit 1
      fi
      wineserver --wait
      touch "$WINEPREFIX/.kv-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ $# -eq 0 ] && exit 0
exec wine "$@"
