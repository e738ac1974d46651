#!/usr/bin/env bash
# The examples of README.md and docs/: every file of examples/ that they
# name exists; the memory-file sample of docs/simulator.md and
# examples/seed.txt load in kv-sim and plan in kvhost restore, as written;
# examples/line3.toml reads in kvhost against the built-in simulator.
#   examples.sh SOURCE_DIR KVHOST KV_SIM
set -uo pipefail
source=$1
kvhost=$2
sim=$3
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "$source" || exit 1
for named in $(grep -ohE 'examples/[A-Za-z0-9_.-]+' README.md docs/*.md | sort -u); do
  [ -f "$named" ] || fail "$named is named in the documents but is not there"
done

# kv-sim takes MEMORY: it prints its terminal, and saves on SIGTERM.
loads_in_kv_sim() { # MEMORY WHAT
  "$sim" --memory "$1" --save "$work/saved.txt" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$work/sim.out" ]; then
    fail "$2 does not load in kv-sim: $(cat "$work/sim.err")"
  fi
  kill -TERM "$sim_pid" 2>/dev/null
  wait "$sim_pid"
  sim_pid=
}

sed -n '/^## Memory file/,/^## / p' docs/simulator.md | awk '/^```/ { inside = !inside; next } inside' \
  >"$work/sample.txt"
[ -s "$work/sample.txt" ] || fail "no memory-file sample in docs/simulator.md"
for memory in "$work/sample.txt" examples/seed.txt; do
  loads_in_kv_sim "$memory" "$memory"
  "$kvhost" restore "$memory" --dry-run >/dev/null 2>"$work/err" ||
    fail "kvhost restore --dry-run $memory: $(cat "$work/err")"
done
grep -qF "DM00100 = 1234" "$work/saved.txt" || fail "kv-sim did not keep examples/seed.txt: $(cat "$work/saved.txt")"

"$kvhost" read --tags examples/line3.toml >"$work/out" 2>"$work/err" ||
  fail "kvhost read --tags examples/line3.toml: $(cat "$work/err")"
grep -q "^line_speed " "$work/out" || fail "examples/line3.toml read nothing: $(cat "$work/out")"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "the documents' examples are there and load"
