#!/usr/bin/env bash
# kvhost.exe ended from outside while it waits on a COM port (Ctrl-C; under
# Wine a SIGINT to its process is that console event) gives the port back
# the settings it had before: checked on the Linux side of the line, a
# pseudo-terminal from pty_peer that answers nothing kvhost sends (the
# driver's commands end in CR alone, the peer answers whole lines).
#
#   run_kvhost_console_end.sh PTY_PEER WINE_EMULATOR WINEPREFIX KVHOST.exe [COMn]
set -uo pipefail
peer=$1
emulator=$2
prefix=$(realpath -m "$3")
kvhost=$4
port=${5:-COM7}
link=$prefix/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$port")

"$emulator" "$prefix" || exit 1 # makes the prefix ready
work=$(mktemp -d)
peer_pid=
cleanup() {
  # The Wine server must end before the peer hangs the line up (see
  # run_com_port_check.sh).
  WINEPREFIX=$prefix timeout 30 wineserver --wait 2>/dev/null || WINEPREFIX=$prefix wineserver --kill 2>/dev/null
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT

"$peer" "$work/far_end" 60 "$link" 2>"$work/peer.log" &
peer_pid=$!
for _ in $(seq 50); do
  [ -s "$work/far_end" ] && break
  sleep 0.1
done
far_end=$(cat "$work/far_end" 2>/dev/null)
[ -n "$far_end" ] || { echo "FAIL: pty_peer made no pseudo-terminal"; exit 1; }
# What a DCB holds: rate, character size, parity, stop bits, handshakes.
# (Wine keeps the terminal flags a DCB has no word for, such as clocal
# and the read minimum, as its first open set them.)
line_settings() {
  stty -F "$far_end" -a | grep -oE 'speed [0-9]+ baud|cs[5-8]|-?(parenb|parodd|cstopb|crtscts|ixon|ixoff)\>' |
    paste -sd' '
}

# Another program's settings, to be there again afterwards.
stty -F "$far_end" 4800 cstopb
before=$(line_settings)

WINEPREFIX=$prefix timeout 30 "$emulator" "$prefix" "$kvhost" read DM0 --port "$port" --framing 8N1 \
  --timeout 8000 >"$work/out" 2>"$work/err" &
runner=$!
# kvhost.exe's own process, once the driver has the line at its rate: the
# emulator exec's wine, so it is the child of the timeout started above.
pid=
for _ in $(seq 100); do
  pid=$(pgrep -P "$runner" | head -n 1)
  [ -n "$pid" ] && [ "$(line_settings)" != "$before" ] && break
  sleep 0.1
done
during=$(line_settings)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
if [ -z "$pid" ] || [ "$during" = "$before" ]; then
  fail "kvhost.exe did not take the line (settings: $during)"
fi
started=$SECONDS
[ -n "$pid" ] && kill -INT "$pid"
wait "$runner"
took=$((SECONDS - started))
after=$(line_settings)

[ "$took" -le 4 ] || fail "kvhost.exe took $took s to end after Ctrl-C (its time-out is 8 s)"
[ "$after" = "$before" ] || fail "the port's settings after Ctrl-C differ: before: $before; after: $after"
if [ "$failures" -ne 0 ]; then
  echo "--- kvhost.exe"; cat "$work/out" "$work/err"
  echo "kvhost.exe ended by Ctrl-C: $failures check(s) FAILED"
  exit 1
fi
echo "ok: before: $before; while kvhost.exe ran: $during"
echo "ok: after Ctrl-C, within $took s: $after"
echo "kvhost.exe ended by Ctrl-C: the port has its own settings back"
