#!/usr/bin/env bash
# kvhost end to end: the real driver module and the host library's
# built-in simulator (on unless configured with -DKV_KVHOST_E2E=OFF).
set -uo pipefail
kvhost=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { # EXPECTED_CODE ARGS...
  local expected=$1; shift
  out=$("$kvhost" "$@" 2>/tmp/kvhost_e2e_err.$$); code=$?
  err=$(cat /tmp/kvhost_e2e_err.$$)
  [ "$code" -eq "$expected" ] || fail "kvhost $* exited $code, expected $expected (stderr: $err)"
}
has() { grep -qF -- "$2" <<<"$1" || fail "$3: missing \"$2\" in: $1"; }

# The README's main job.
run 0 demo
has "$out" "every value read back as written" "demo"

# Each command on its own; every process opens a new simulator, so a value
# is written and read back within one command only where the demo does it.
run 0 write DM100 1 2 3 --trace
has "$out" ">> WRS DM00100 3 00001 00002 00003\\r\\n" "write command on the wire"
has "$out" "<< OK\\r\\n" "write acknowledged"
run 0 read DM100 3 --json --trace
has "$out" '"ok": true' "read"
has "$out" '"sent": "RDS DM00100 3\\r\\n"' "read command on the wire"
run 0 force MR1203 on --trace
has "$out" ">> ST MR01203\\r\\n" "force command on the wire"
run 0 read MR1203 20
run 0 read T5 --contact
run 0 read ZD1 --format signed
run 0 force DM100.3 on --trace
has "$out" ">> RD DM00100\\r\\n" "read half of a DM bit force"
run 0 read DM100 --baud 19200 --trace
has "$out" ">> SP 1\\r\\n" "speed change at 19200"

rm -f /tmp/kvhost_e2e_err.$$
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "kvhost end to end against the simulator: all checks passed"
