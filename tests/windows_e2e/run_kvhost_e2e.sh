#!/usr/bin/env bash
# End to end under Wine: kvhost.exe loads the shipped vexon_Keyence_KV1000.dll
# and our Pelkor.dll (both beside it) and talks over a COM port to kv-sim,
# the controller simulator, on the Linux side. kv-sim's pseudo-terminal is
# linked into the Wine prefix as COMn. Every run goes through the driver's
# link set-up (the break as the 600 baud step, then the speed command to
# --baud), and each check looks at kvhost's output and exit code; at the
# end, kv-sim's saved memory and frame log show what reached the controller.
#
#   run_kvhost_e2e.sh KV_SIM WINE_EMULATOR WINEPREFIX KVHOST.exe [COMn]
#
# A pseudo-terminal under Wine works at 8 data bits, no parity, 1 stop bit
# only (docs/windows.md), hence --framing 8N1; one run at the default 8E1
# checks that the failure then says which port call failed.
set -uo pipefail
sim=$1
emulator=$2
prefix=$(realpath -m "$3")
kvhost=$4
port=${5:-COM6}
baud=38400
link=$prefix/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$port")
started=$SECONDS

"$emulator" "$prefix" || exit 1 # makes the prefix ready
work=$(mktemp -d)
sim_pid=
keeper_fd=
stop_simulator() {
  if [ -n "$keeper_fd" ]; then
    exec {keeper_fd}>&-
    keeper_fd=
  fi
  # The Wine server holds the pseudo-terminal as its controlling terminal:
  # it must end before the line is hung up (see run_com_port_check.sh).
  WINEPREFIX=$prefix timeout 30 wineserver --wait 2>/dev/null || WINEPREFIX=$prefix wineserver --kill 2>/dev/null
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    timeout 10 tail --pid="$sim_pid" -f /dev/null 2>/dev/null || kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid"
    sim_status=$?
    sim_pid=
  fi
  # kv-sim removes its link when it ends cleanly; not after a kill.
  if [ -L "$link" ] && [ ! -e "$link" ]; then
    rm -f "$link"
  fi
}
cleanup() {
  stop_simulator
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The seeded memory: a word with bits 0 and 8 set, a timer's current value,
# and 120 words for one long read.
bulk=$(awk 'BEGIN { for (i = 0; i < 120; i++) printf "%s%d", (i ? " " : ""), (i * 541 + 7) % 65536 }')
cat >"$work/seed.txt" <<EOF
DM00200 = 257
T0005 = 42
DM01000 = $bulk
EOF

# Wine stops its own background processes shortly after the last program
# ends, and the next program then waits a second or two while they start
# again. An idle cmd.exe, reading a pipe that stays open until the end,
# keeps them running between the kvhost.exe runs. It ends at the pipe's
# end of file, so no other process may hold the pipe's write end: every
# later child is started with it closed.
mkfifo "$work/keeper"
WINEPREFIX=$prefix "$emulator" "$prefix" cmd.exe <"$work/keeper" >/dev/null 2>&1 &
exec {keeper_fd}>"$work/keeper"

# The prefix is the build's own: whatever Wine mapped the port to (it maps
# COM ports to the /dev/ttyS* devices there are), the test maps it to
# kv-sim, which replaces only a stale link itself.
if [ -L "$link" ]; then
  rm -f "$link"
fi
"$sim" --memory "$work/seed.txt" --save "$work/after.txt" --log "$work/sim.log" --link "$link" \
  >"$work/far_end" 2>"$work/sim.err" {keeper_fd}>&- &
sim_pid=$!
for _ in $(seq 50); do
  [ -s "$work/far_end" ] && break
  sleep 0.1
done
if [ ! -s "$work/far_end" ] || [ ! -L "$link" ]; then
  echo "FAIL: kv-sim made no pseudo-terminal linked as $link"
  cat "$work/sim.err"
  exit 1
fi
echo "$port -> $(cat "$work/far_end") (kv-sim)"

# check WHAT EXPECTED_CODE ARGS...: one kvhost.exe run on the COM port.
# Its output lands in files (a pipe could be held open by Wine's own
# processes). Besides the exit code it compares, when set:
#   want         the exact lines on standard output;
#   want_values  the last word of each output line, joined by blanks;
#   want_error   a text standard error must contain.
runs=0
check() {
  local what=$1 expected=$2
  shift 2
  runs=$((runs + 1))
  local framing_option=(--framing "${framing-8N1}")
  [ -z "${framing-8N1}" ] && framing_option=()
  WINEPREFIX=$prefix timeout 20 "$emulator" "$prefix" "$kvhost" "$@" --port "$port" "${framing_option[@]}" \
    --baud "$baud" --timeout "${timeout_ms:-1000}" >"$work/out.$runs" 2>"$work/err.$runs" {keeper_fd}>&-
  local code=$? out err problem=
  # The first line names the port ("port: COM5 at 38400 baud"); the checks
  # look at the lines after it.
  out=$(tr -d '\r' <"$work/out.$runs" | sed '1{/^port: /d}')
  err=$(tr -d '\r' <"$work/err.$runs")
  if [ "$code" -ne "$expected" ]; then
    problem="exited $code, expected $expected"
  elif [ "$expected" -eq 0 ] && ! head -n 1 "$work/out.$runs" | grep -qF "port: $port at $baud baud"; then
    problem="did not name the port and rate: $(head -n 1 "$work/out.$runs")"
  elif [ -n "${want:-}" ] && [ "$out" != "$want" ]; then
    problem="printed other lines than:"$'\n'"$(sed 's/^/  want: /' <<<"$want")"
  elif [ -n "${want_values:-}" ] && [ "$(awk '{ print $NF }' <<<"$out" | paste -sd' ')" != "$want_values" ]; then
    problem="printed other values than the $(wc -w <<<"$want_values") expected"
  elif [ -n "${want_error:-}" ] && ! grep -qF -- "$want_error" <<<"$err"; then
    problem="did not say \"$want_error\""
  fi
  if [ -n "$problem" ]; then
    fail "$what: kvhost $* $problem"
    sed 's/^/  stdout: /' <<<"$out"
    sed 's/^/  stderr: /' <<<"$err"
    return 1
  fi
  echo "ok: $what"
}
lines() { printf '%s\n' "$@"; }

# Words: a write of three, read back. Without a working link every later
# run would only wait out its time-outs.
if ! check "write DM100 11 22 33" 0 write DM100 11 22 33; then
  echo "--- kv-sim log"
  cat "$work/sim.log" "$work/sim.err"
  echo "kvhost.exe against kv-sim under Wine: FAILED, the first run found no working link"
  exit 1
fi
want=$(lines "DM100  11" "DM101  22" "DM102  33") check "read DM100 3 shows 11 22 33" 0 read DM100 3

# One long read: 120 words from the seeded memory.
want_values=$bulk check "read DM1000 120 shows the seeded words" 0 read DM1000 120

# A timer: its set value written and read, its seeded current value, its
# contact forced and read.
check "write PT5 100000" 0 write PT5 100000
want="PT5  100000" check "read PT5 shows 100000" 0 read PT5
want="T5  42" check "read T5 shows its seeded current value" 0 read T5
check "force T5 on" 0 force T5 on
want="T5  1" check "read T5 --contact shows 1" 0 read T5 --contact

# A relay: one bit forced, read alone, among its neighbours and as its word.
check "force MR1203 on" 0 force MR1203 on
want="MR1203  1" check "read MR1203 shows 1" 0 read MR1203
want=$(lines "MR1202  0" "MR1203  1" "MR1204  0") check "read MR1202 3 shows 0 1 0" 0 read MR1202 3
want="MR1200.U  8" check "read MR1200.U shows 8" 0 read MR1200.U

# Bits of a DM word: set and reset by a read-modify-write that keeps the
# word's other bits (DM200 was seeded with 257, bits 0 and 8).
check "force DM200.3 on" 0 force DM200.3 on
want="DM200  265" check "read DM200 shows 265" 0 read DM200
check "force DM200.0 off" 0 force DM200.0 off
want="DM200.3  1" check "read DM200.3 shows 1" 0 read DM200.3
want="DM200  264" check "read DM200 shows 264" 0 read DM200

# The highest rate: the speed command's last digit.
baud=115200 want=$(lines "DM100  11" "DM101  22" "DM102  33") check "read DM100 3 at 115200 baud" 0 read DM100 3

# The controller's error reply: a range past the end of DM gets E0, and
# kvhost says so with exit code 5. The driver reports an error reply once
# the reply's time-out has run out, on each of its three attempts: a short
# time-out keeps this run short.
timeout_ms=300 want_error="the controller has no DM65535 (DM has DM0 to DM65534): device number out of range (E0)" \
  check "read DM65534 2 gets E0: exit 5" 5 read DM65534 2

# At the default 8E1 Wine refuses the driver's first rate change on a
# pseudo-terminal; the failure names the call and the settings it refused
# (this run never reaches kv-sim). The port got its own settings back at
# each close, so the runs before it change nothing here.
framing="" want_error="port failure: $port: setting 600 baud, 8 data bits, even parity, 1 stop bit failed" \
  check "at 8E1 the refused rate change is named: exit 7" 7 read DM100 1
silent_runs=1

stop_simulator
[ "${sim_status:-1}" -eq 0 ] || fail "kv-sim ended with status ${sim_status:-unknown}"

# What reached the controller: its memory at the end ...
for line in "DM00100 = 11 22 33" "DM00200 = 264" "T0005 = 42" "T0005.set = 100000" "T0005.contact = 1" \
  "MR01200.U = 8"; do
  grep -qxF "$line" "$work/after.txt" || fail "kv-sim's memory lacks \"$line\""
done
# ... and the line: every run set the link up with the 600 baud step (the
# break) and the speed command at 9600 (SP 2 for 38400, SP 4 for the one
# run at 115200), and sent its commands at the new rate.
breaks=$(grep -c " break rate=9600$" "$work/sim.log")
to_38400=$(grep -c "host>sim 9600 \"SP 2\"" "$work/sim.log")
to_115200=$(grep -c "host>sim 9600 \"SP 4\"" "$work/sim.log")
[ "$breaks" -eq $((runs - silent_runs)) ] || fail "kv-sim saw $breaks breaks for $((runs - silent_runs)) runs"
[ "$to_38400" -eq $((runs - silent_runs - 1)) ] && [ "$to_115200" -eq 1 ] ||
  fail "kv-sim saw $to_38400 speed commands to 38400 and $to_115200 to 115200 for $runs runs"
grep -qF "host>sim 115200 \"RDS DM00100 3\"" "$work/sim.log" || fail "kv-sim's log lacks the read at 115200"
for frame in "rate $baud" "host>sim $baud \"WRS DM00100 3 00011 00022 00033\"" \
  "host>sim $baud \"WS T0005 0000100000\"" "host>sim $baud \"ST MR01203\"" "host>sim $baud \"ST T0005\"" \
  "sim>host $baud \"E0\\r\\n\""; do
  grep -qF "$frame" "$work/sim.log" || fail "kv-sim's log lacks $frame"
done
if grep -q "host>sim 9600 \"\(RD\|WR\|WS\|ST\|RS\)" "$work/sim.log"; then
  fail "commands went at 9600: $(grep -m3 "host>sim 9600 \"\(RD\|WR\|WS\|ST\|RS\)" "$work/sim.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- kv-sim log (last 40 lines)"
  tail -n 40 "$work/sim.log"
  echo "--- kv-sim stderr"
  cat "$work/sim.err"
  echo "kvhost.exe against kv-sim under Wine: $failures check(s) FAILED, $runs runs, $((SECONDS - started)) s"
  exit 1
fi
echo "kvhost.exe against kv-sim under Wine: all checks passed, $runs runs, $((SECONDS - started)) s"
