#!/usr/bin/env bash
# The built kvhost binary against a stand-in driver module and host library
# (tests/kvhost/fake): the request each command line becomes, the values
# shown, the trace, and every kind of failure with its exit code and
# message.
set -uo pipefail
kvhost=$1
module=$2
hostlib=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVHOST_FAKE_LOG=$work/log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run SCENARIO EXPECTED_CODE ARGS...: stdout in $out, stderr in $err, log in $log.
run() {
  local scenario=$1 expected=$2; shift 2
  : >"$KVHOST_FAKE_LOG"
  out=$(KVHOST_FAKE_SCENARIO=$scenario "$kvhost" "$1" --module "$module" --hostlib "$hostlib" "${@:2}" 2>"$work/err")
  code=$?
  err=$(cat "$work/err")
  log=$(cat "$KVHOST_FAKE_LOG")
  if [ "$code" -ne "$expected" ]; then
    fail "[$scenario] kvhost $* exited $code, expected $expected (stderr: $err)"
  fi
}
has() { # TEXT NEEDLE WHAT
  if ! grep -qF -- "$2" <<<"$1"; then fail "$3: missing \"$2\" in: $1"; fi
}
lacks() {
  if grep -qF -- "$2" <<<"$1"; then fail "$3: unexpected \"$2\" in: $1"; fi
}

# Requests: each command line to its address block, data type and count.
run ok 0 read DM100 3 --timeout 500 --retries 2 --delay 5 --baud 19200
has "$log" "open simulator baud=19200" "simulator opened at --baud"
has "$log" "read port=42 code=0 address=100 bit=0 data_type=2 offset=0 count=3 timeout=500 retries=2 delay=5" \
  "read DM100 3"
has "$log" "close port=42" "port closed at the end"
# The fake stores bytes 1, 2, 3 ...: words 0x0201, 0x0403, 0x0605.
has "$out" "DM100   513" "aligned values"
has "$out" "DM102  1541" "aligned values"

# Leading zeros are decimal wherever kvhost takes a number: "ARGS | what the
# driver is asked for".
while IFS='|' read -r args expected; do
  # shellcheck disable=SC2086 # the words of the column are separate arguments
  run ok 0 $args
  has "$log" "$expected" "kvhost $args"
done <<'TABLE'
read DM100 010|code=0 address=100 bit=0 data_type=2 offset=0 count=10
dump DM100 010|code=0 address=100 bit=0 data_type=2 offset=0 count=10
read DM100 --timeout 0100|timeout=100 retries=3
read DM100 --retries 010|timeout=3000 retries=10 delay=0
read DM100 --delay 007|delay=7
read DM100 --baud 09600|open simulator baud=9600
TABLE
run ok 0 read DM100 --watch 0.1 --polls 03
[ "$(grep -c '^read ' <<<"$log")" -eq 3 ] || fail "--polls 03 gave $(grep -c '^read ' <<<"$log") reads"
# The short options stand before the command as the long ones do.
run ok 0 -q read DM100
[ -z "$out" ] || fail "-q before the command printed: $out"
has "$log" "read port=42 code=0 address=100" "-q before the command reads"

run ok 0 read PT5 2
has "$log" "code=9 address=5 bit=0 data_type=3 offset=0 count=2" "read PT5 2"
has "$out" "PT6  134678021" "32-bit values"
run ok 0 read T5 --contact
has "$log" "code=133 address=0 bit=5 data_type=1 offset=0 count=1" "read T5 --contact"
run ok 0 read MR1203 20
# From bit 00 of the channel, as the controller's words run: bytes 1, 2,
# 3 ... put bit 0 of each byte at MR1200, MR1209, MR1300, MR1301, MR1310.
has "$log" "code=129 address=12 bit=0 data_type=2 offset=0 count=2" "read MR1203 20"
has "$out" "MR1209  1" "bits picked from the channel's word"
has "$out" "MR1300  1" "bits carry into the next channel"
has "$out" "MR1302  0" "bits carry into the next channel"
run ok 0 read DM100.3 1
has "$log" "code=135 address=100 bit=3 data_type=1 offset=0 count=1" "read DM100.3"
run ok 0 read ZD1 --format float
has "$log" "code=16 address=1 bit=0 data_type=3 offset=0 count=1" "read ZD1"
run ok 0 read DM100 --format hex
has "$out" "DM100  0x0201" "hex format"

run ok 0 write DM100 1 2 3
has "$log" "write port=42 code=0 address=100 bit=0 data_type=2 offset=0 count=3" "write DM100 1 2 3"
has "$out" "wrote 3 value(s)" "write summary"
run ok 0 write DM100 --format signed -- -5
has "$log" "first_byte=251" "a negative value after --"
run ok 0 write DM100 --format signed -5 7
has "$log" "count=2" "a negative value without --"
has "$log" "first_byte=251" "a negative value without --"
run ok 2 write DM100 -- -5
has "$err" '"-5" is not an unsigned number (0 to 65535)' "negative value in the unsigned format"
# "-.5" is a value, as "-0.5" is, not an option "-.": -0.5 is 0xBF000000,
# low word first.
run ok 0 write DM100 --format float -.5
has "$log" "code=0 address=100 bit=0 data_type=2 offset=0 count=2" "write -.5"
has "$out" "DM100  -0.5" "write -.5"
run ok 0 write DM100 --format float 1.5
has "$log" "code=0 address=100 bit=0 data_type=2 offset=0 count=2" "float as two words"
run ok 0 write W1A 0x10 --format hex
has "$log" "code=14 address=26" "W is hexadecimal"
run ok 0 write MR1200.U 7
has "$log" "code=19 address=12 bit=0 data_type=2 offset=0 count=1" "relay word"
run ok 0 write PT5 100000
has "$log" "code=9 address=5 bit=0 data_type=3 offset=0 count=1 timeout=3000 retries=3 delay=0 first_byte=160" \
  "32-bit set value, low byte first, default options"

run ok 0 force MR1203 on
has "$log" "force port=42 code=129 address=12 bit=3 data_type=1 offset=0 count=1" "force MR1203"
has "$log" "first_byte=1" "on sets"
has "$out" "MR1203 on (set)" "force summary"
run ok 0 force T7 OFF
has "$log" "code=133 address=0 bit=7" "force T7 takes the contact"
has "$log" "first_byte=0" "off resets"
run ok 0 force B2A on
has "$log" "code=138 address=2 bit=10" "B is word and bit"
run ok 0 force EM5.15 on
has "$log" "code=136 address=5 bit=15" "EM bit"

# The trace: one line per reply, CR LF visible, results by name.
run ok 0 read DM100 --trace
has "$out" ">> CR\\r\\n" "trace shows what was sent"
has "$out" "<< CC\\r\\n" "trace shows the reply"
has "$out" "complete" "trace names the result"
[ "$(grep -c ' ms  read ' <<<"$out")" -eq 3 ] || fail "three trace lines expected: $out"
run ok 0 read DM100 2 --json --trace
has "$out" '"ok": true' "json read"
has "$out" '"address": "DM101"' "json values"
has "$out" '"sent": "CR\\r\\n"' "json trace"

# Failures: exit code and one-line message each.
run refuse 3 read DM100
has "$err" "kvhost: read DM100: request refused by the driver" "refusal"
run e0 5 read DM100
has "$err" "the controller has no DM100: device number out of range (E0)" "E0"
run e1 5 read DM100
has "$err" "controller answered E1 (command error)" "E1"
run e4 5 write DM100 1
has "$err" "controller answered E4 (write-protected)" "E4"
run e2 5 force MR1203 on
has "$err" "controller answered E2 (other controller error)" "E2"
run timeout 4 read DM100
has "$err" "timed out waiting for the controller" "time-out"
run timeout 4 read DM100 --trace
has "$out" "(no reply)" "time-out in the trace"
run badframe 6 read DM100
has "$err" "malformed reply from the controller" "bad frame"
run portfail 7 write DM100 1
has "$err" "port failure" "port failure"
run overrun 8 read MR1203
has "$err" "the driver stored beyond the 1 byte(s)" "overrun"
run e0 5 read DM100 --json
has "$out" '"kind": "controller-error"' "json error kind"
has "$out" '"reply": "E0"' "json error reply"
for line in "$err"; do [ -z "$line" ] || [ "$(wc -l <<<"$line")" -eq 1 ] || fail "more than one line: $line"; done

# A write the controller took, whose close then went unanswered: failed,
# and yet written, in text, in JSON and in restore's count.
run closefail 4 write DM100 1 2 3
has "$err" "3 element(s) were written (DM100 to DM102)" "written before the failed close"
run closefail 4 write DM100 1 2 3 --json
has "$out" '"written_elements": 3' "write --json: written_elements"
has "$out" '"written": "DM100 to DM102"' "write --json: the range written"
run closefail 4 force MR1203 on --json
has "$out" '"written_elements": 1' "force --json: the bit was set"
printf 'DM0 = 1 2 3\nDM10 = 4\n' >"$work/memory.txt"
run closefail 4 restore "$work/memory.txt" --json
has "$out" '"written_elements": 3' "restore counts what its failed request wrote"
has "$out" '"written_requests": 0' "restore: no request whole"
run closefail 4 restore "$work/memory.txt"
has "$err" "0 request(s) before it were written (3 element(s) in all)" "restore's message"

# --watch: bounded polls, each redrawn (plain lines when not a terminal).
run ok 0 read DM100 --watch 0.1 --polls 3
[ "$(grep -c '^read ' <<<"$log")" -eq 3 ] || fail "--polls 3 gave $(grep -c '^read ' <<<"$log") reads"
has "$out" "poll 3" "watch header"
run ok 0 read DM100 --watch 0.1 --polls 2 --json
[ "$(grep -c '"poll":' <<<"$out")" -eq 2 ] || fail "--json --watch gives one object per poll: $out"
run ok 2 read DM100 --polls 2
has "$err" "--polls needs --watch" "polls without watch"

# A serial device that does not open: a port failure, with the host
# library's reason.
run ok 7 read DM100 --port /dev/kvhost-no-such-port
has "$err" "port failure: cannot open /dev/kvhost-no-such-port: no such device (fake host library)" "port open"
has "$log" "open port framing=8E1 baud=9600" "the host library's default framing"

# --framing chooses data bits, parity and stop bits of the --port line.
run ok 7 write DM100 1 --port /dev/kvhost-no-such-port --framing 8N1 --baud 38400
has "$log" "open port framing=8N1 baud=38400" "--framing 8N1"
run ok 7 force MR1203 on --port /dev/kvhost-no-such-port --framing 7o2
has "$log" "open port framing=7O2 baud=9600" "--framing 7o2, parity in either case"
for bad in 9N1 8X1 8N3 8N 8N11; do
  run ok 2 read DM100 --port /dev/kvhost-no-such-port --framing "$bad"
  has "$err" "is not a framing such as 8E1 or 8N1" "--framing $bad refused"
  lacks "$log" "open port" "--framing $bad opens nothing"
done
run ok 2 read DM100 --framing 8N1
has "$err" "--port" "--framing needs --port"
lacks "$log" "open" "--framing without --port opens nothing"

# The connection options, --framing among them, stand before or after the
# command in any mix: "LEADING | TRAILING -> the framing the port opens with".
while IFS='|' read -r leading trailing framing; do
  : >"$KVHOST_FAKE_LOG"
  # shellcheck disable=SC2086 # the words of each column are separate arguments
  KVHOST_FAKE_SCENARIO=ok "$kvhost" $leading read DM100 $trailing --module "$module" --hostlib "$hostlib" \
    >/dev/null 2>"$work/err"
  code=$?
  [ "$code" -eq 7 ] || fail "kvhost $leading read DM100 $trailing exited $code: $(cat "$work/err")"
  has "$(cat "$KVHOST_FAKE_LOG")" "open port framing=$framing baud=19200" "$leading read DM100 $trailing"
done <<'TABLE'
--port /dev/kvhost-no-such-port --baud 19200|--framing 8N1|8N1
--framing 7o2 --baud 19200|--port /dev/kvhost-no-such-port|7O2
--framing 8N2 --port /dev/kvhost-no-such-port --baud 19200||8N2
|--baud 19200 --framing 8o1 --port /dev/kvhost-no-such-port|8O1
TABLE

# The catalogues and version come from the module.
run ok 0 devices
has "$out" "FAKE-16" "driver text of ZD"
has "$out" "MR" "bit catalogue"
has "$out" "value  10  11  12  13  14" "optimisation table"
run ok 0 version
has "$out" "FAKE-DRIVER" "version"

# The demo checks what it reads back: the stand-in returns other values.
run ok 1 demo
has "$out" "FAILED (expected 1234 65535 0)" "demo shows the mismatch"
has "$out" "a value read back differs" "demo summary"
run refuse 3 demo
has "$err" "request refused by the driver" "demo stops at a failed request"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "kvhost against the stand-in driver: all checks passed"
