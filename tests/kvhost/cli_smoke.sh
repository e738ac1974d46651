#!/usr/bin/env bash
# The built kvhost binary against the built driver module: help on every
# command, the version, the catalogues, and usage errors with their exit
# code and one-line message.
set -uo pipefail
kvhost=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run EXPECTED_CODE ARGS...: runs kvhost, keeps stdout in $out, stderr in $err.
run() {
  local expected=$1; shift
  out=$("$kvhost" "$@" 2>/tmp/kvhost_smoke_err.$$); code=$?
  err=$(cat /tmp/kvhost_smoke_err.$$)
  if [ "$code" -ne "$expected" ]; then
    fail "kvhost $* exited $code, expected $expected (stderr: $err)"
  fi
}
contains() { # TEXT NEEDLE WHAT
  if ! grep -qF -- "$2" <<<"$1"; then fail "$3: missing \"$2\""; fi
}

run 0 --help
contains "$out" "Exit codes:" "kvhost --help"
for command in read write force devices version demo; do
  run 0 "$command" --help
  contains "$out" "Exit codes:" "kvhost $command --help"
  contains "$out" "4  timed out waiting for the controller" "kvhost $command --help"
done
run 0 read --help
for option in --port --baud --timeout --retries --delay --trace --json --watch --module --hostlib --format; do
  contains "$out" "$option" "kvhost read --help"
done

run 0 version
contains "$out" "KEYENKV-VER2.7" "kvhost version"
run 0 version --json
contains "$out" '"driver_version": "KEYENKV-VER2.7"' "kvhost version --json"

run 0 devices
contains "$out" "Word devices" "kvhost devices"
contains "$out" "Optimisation table" "kvhost devices"
run 0 devices --json
contains "$out" '"optimise_table"' "kvhost devices --json"
# Every device kvhost reads or writes is listed, the ones the catalogues
# leave out too: "code device written-as operations".
run 0 devices
while read -r code device written operations; do
  grep -qE "^ +$code  $device +$written +$operations " <<<"$out" || fail "kvhost devices lacks $device ($code): $out"
done <<'TABLE'
17 ZF ZF0 read,.write
18 CR CR0100.U read,.write
21 R R100.U read,.write
138 B B0 read,.force
TABLE
contains "$out" "Devices the driver takes that its catalogues do not list (6):" "kvhost devices"
run 0 devices --json
contains "$out" '"written_as": "MR1200.U"' "kvhost devices --json: other_devices"

# Usage errors: exit 2 and one line naming the cause, before any port is opened.
run 2 read DM
contains "$err" 'kvhost: read DM: "DM": the device number is missing' "bad address"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "a bad address gives more than one line: $err"
run 2 read XY5
contains "$err" 'unknown device "XY"' "unknown device"
run 2 read DM16777216
contains "$err" "address out of range" "24-bit range"
run 2 read MR1216
contains "$err" "bit digits must be 00 to 15" "relay bit digits"
run 2 write DM100 65536
contains "$err" '"65536" is out of range (0 to 65535)' "value range"
run 2 write DM100 abc
contains "$err" '"abc" is not an unsigned number' "malformed value"
run 2 write MR1203 1
contains "$err" 'MR1203 is a bit' "write to a bit"
run 2 write AT0 1
contains "$err" 'AT0 is read-only' "write to AT"
run 2 force DM100 on
contains "$err" 'DM100 is a word: force one bit of it, such as DM100.0' "force a word"
run 2 force MR1203 maybe
run 2 read DM100 --timeout 0
run 2 read DM100 --retries 256
run 2 read DM100 --delay 256
run 2 read T5 --format float
contains "$err" '--format float is for data words' "float on a timer"
run 2 read DM100 --contact
contains "$err" '--contact applies to T, C and CTC' "contact on DM"
run 2 read DM100 3 --format float
contains "$err" 'not a whole number of two-word values' "odd count for a two-word format"
run 2 read DM100 --json --format hex --polls 3
contains "$out" '"kind": "usage"' "usage error in --json"

# The connection, library and --json options may stand before the command,
# with the command's own checks; one the command does not take is refused.
run 0 --json version
contains "$out" '"driver_version": "KEYENKV-VER2.7"' "kvhost --json version"
run 7 --port /nonexistent/ttyUSB9 --timeout 100 read DM100
contains "$err" "cannot open /nonexistent/ttyUSB9: no such serial device" "--port before the command"
run 2 --baud 7 read DM100
contains "$err" '--baud: "7" is not a rate a serial port takes' "--baud before the command"
run 2 --port /dev/null demo
contains "$err" "--port: does not apply to demo" "--port before demo"
run 2 --baud 19200 read DM100 --baud 9600
contains "$err" "--baud: given both before and after the command" "an option given twice"

# Explicit library paths that do not exist are setup failures, named.
run 8 version --module /nonexistent/libvexon_Keyence_KV1000.so
contains "$err" "cannot load the driver module" "missing module"
run 8 read DM100 --hostlib /nonexistent/libPelkor.so
contains "$err" "cannot load the host library" "missing host library"

rm -f /tmp/kvhost_smoke_err.$$
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "kvhost CLI smoke checks passed"
