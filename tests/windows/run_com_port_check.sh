#!/usr/bin/env bash
# A Windows program under Wine talks over a COM port to a Linux process:
# pty_peer makes a pseudo-terminal, its far end becomes COMn in the Wine
# prefix, and com_port_probe.exe drives it through Pelkor.dll.
#
#   run_com_port_check.sh PTY_PEER WINE_EMULATOR WINEPREFIX PROBE.exe [COMn]
set -euo pipefail
peer=$1
emulator=$2
prefix=$(realpath -m "$3")
probe=$4
port=${5:-COM5}
link=$prefix/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$port")

"$emulator" "$prefix"  # makes the prefix ready
work=$(mktemp -d)
peer_pid=
cleanup() {
  # The Wine server opened the pseudo-terminal and took it as its
  # controlling terminal: let it end before the peer hangs the line up, or
  # the hang-up signal makes it dump its object table.
  WINEPREFIX=$prefix timeout 30 wineserver --wait 2>/dev/null || WINEPREFIX=$prefix wineserver --kill 2>/dev/null || true
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT

# The peer links its terminal at COMn itself, and again when it comes back
# after hanging up.
"$peer" "$work/far_end" 60 "$link" 2>"$work/peer.log" &
peer_pid=$!
for _ in $(seq 50); do
  [ -s "$work/far_end" ] && break
  sleep 0.1
done
far_end=$(cat "$work/far_end" 2>/dev/null || true)
if [ -z "$far_end" ]; then
  echo "FAIL: pty_peer made no pseudo-terminal"; cat "$work/peer.log"; exit 1
fi
echo "$port -> $far_end"

# The Wine server took the first terminal as its controlling terminal; when
# the peer hangs it up, the server lists its objects on its standard error
# (and carries on). That goes to a file, shown only when a check failed.
status=0
WINEPREFIX=$prefix "$emulator" "$prefix" "$probe" "$port" 2>"$work/wine.log" || status=$?
if [ $status -ne 0 ]; then
  echo "--- pty_peer log"; cat "$work/peer.log"
  echo "--- Wine's standard error (first 40 lines)"; head -40 "$work/wine.log"
fi
exit $status
