#!/usr/bin/env bash
# kvhost.exe --watch under Wine through a line that goes and comes back:
# kv-sim serves COMn and is stopped after a few polls (its terminal hangs
# up, as a pulled USB adapter's port does), then a new kv-sim serves the
# same link. Pelkor.dll reopens the port by its name from within the port
# calls, the driver sets the link up again after its time-out, and the
# polls read again without kvhost.exe being restarted. While the line is
# gone, kvhost.exe's process must not spin.
#
#   run_kvhost_recovery.sh KV_SIM WINE_EMULATOR WINEPREFIX KVHOST.exe [COMn]
set -uo pipefail
sim=$1
emulator=$2
prefix=$(realpath -m "$3")
kvhost=$4
port=${5:-COM8}
link=$prefix/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$port")

"$emulator" "$prefix" || exit 1 # makes the prefix ready
work=$(mktemp -d)
# The Wine server lists its objects on its standard output when a terminal
# it holds hangs up: started here, so that goes to a file of its own and
# not into kvhost.exe's output (a server already running is used as it is).
WINEPREFIX=$prefix wineserver -p5 >"$work/wineserver.log" 2>&1
sim_pid=
watcher=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    timeout 10 tail --pid="$sim_pid" -f /dev/null 2>/dev/null || kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
  fi
}
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  WINEPREFIX=$prefix timeout 30 wineserver --wait 2>/dev/null || WINEPREFIX=$prefix wineserver --kill 2>/dev/null
  stop_sim
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'DM00100 = 4321\n' >"$work/seed.txt"
start_sim() {
  "$sim" --memory "$work/seed.txt" --link "$link" >"$work/far_end.$1" 2>"$work/sim.err.$1" &
  sim_pid=$!
  for _ in $(seq 50); do
    [ -s "$work/far_end.$1" ] && [ -L "$link" ] && return 0
    sleep 0.1
  done
  echo "FAIL: kv-sim made no pseudo-terminal"
  cat "$work/sim.err.$1"
  exit 1
}
polls() { grep -c '"poll"' "$work/out" 2>/dev/null || true; }
wait_for_polls() { # COUNT SECONDS
  local limit=$((SECONDS + $2))
  while [ "$(polls)" -lt "$1" ] && [ $SECONDS -lt $limit ]; do sleep 0.2; done
}
cpu_ticks() { # user + system clock ticks of a process
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

start_sim 1
# One poll every 0.5 s, a 1 s reply time-out, one attempt a step: a poll on
# the dead line ends in about a second.
WINEPREFIX=$prefix timeout 90 "$emulator" "$prefix" "$kvhost" read DM100 --port "$port" --framing 8N1 \
  --timeout 1000 --retries 1 --watch 0.5 --polls 40 --json >"$work/out" 2>"$work/err" &
watcher=$!
wait_for_polls 3 30
[ "$(polls)" -ge 3 ] || fail "kvhost.exe made $(polls) polls before the line went"

# Wine's own process for kvhost.exe: the emulator exec's wine, so it is the
# child of the timeout started above (never another user's kvhost.exe).
pid=$(pgrep -P "$watcher" | head -n 1)
stop_sim
rm -f "$link"
gone_at=$(polls)
ticks_before=$(cpu_ticks "$pid")
sleep 3
ticks_after=$(cpu_ticks "$pid")
start_sim 2
back_at=$(polls)
wait_for_polls $((back_at + 8)) 30
WINEPREFIX=$prefix timeout 30 tail --pid="$watcher" -f /dev/null 2>/dev/null || kill "$watcher" 2>/dev/null
watcher=

out=$(tr -d '\r' <"$work/out")
good_before=$(head -n "$gone_at" <<<"$out" | grep -c '"ok":true')
failed_while_gone=$(sed -n "$((gone_at + 1)),${back_at}p" <<<"$out" | grep -c '"ok":false')
good_after=$(tail -n +$((back_at + 1)) <<<"$out" | grep -c '"raw":4321')
hertz=$(getconf CLK_TCK)
cpu_ms=$(((ticks_after - ticks_before) * 1000 / hertz))
echo "polls: $gone_at before the line went ($good_before read), $((back_at - gone_at)) while it was gone" \
  "($failed_while_gone failed), $(($(polls) - back_at)) after it came back ($good_after read 4321)"
echo "kvhost.exe's CPU while the line was gone: $cpu_ms ms in 3000 ms"
[ "$good_before" -ge 3 ] || fail "the polls before the line went did not read"
[ "$failed_while_gone" -ge 1 ] || fail "no poll failed while the line was gone"
[ "$good_after" -ge 3 ] || fail "the polls did not read again once the line was back"
[ -n "$pid" ] || fail "kvhost.exe's process was not found"
[ "$cpu_ms" -le 150 ] || fail "kvhost.exe used $cpu_ms ms of CPU in the 3 s the line was gone (over 5 % of a core)"
if [ "$failures" -ne 0 ]; then
  echo "--- kvhost.exe"; head -c 4000 "$work/out"; cat "$work/err"
  echo "kvhost.exe --watch through a hang-up: $failures check(s) FAILED"
  exit 1
fi
echo "kvhost.exe --watch through a hang-up: reads again once the line is back"
