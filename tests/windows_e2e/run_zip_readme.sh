#!/usr/bin/env bash
# The ZIP's README says what kvhost.exe does: its exit-code table has the
# codes kvhost.exe's help lists, and its sample of a traced read has the
# lines kvhost.exe prints (the times and the port aside: the sample is of
# COM3, the run is the built-in simulator's).
#
#   run_zip_readme.sh WINE_EMULATOR WINEPREFIX BIN_DIR README
set -uo pipefail
emulator=$1
prefix=$(realpath -m "$2")
bin=$3
readme=$4
"$emulator" "$prefix" || exit 1 # makes the prefix ready
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() {
  WINEPREFIX=$prefix timeout 60 "$emulator" "$prefix" "$bin/kvhost.exe" "$@" 2>&1 | tr -d '\r'
}

# The codes: "  N  meaning" under "Exit codes:" in the help; "| N | ..." rows
# of the README's table.
help_codes=$(run --help | sed -n '/^Exit codes:/,$ s/^  \([0-9]\)  .*/\1/p' | sort -u | tr '\n' ' ')
table_codes=$(sed -n '/^### Exit codes/,/^### / s/^| \([0-9]\) |.*/\1/p' "$readme" | sort -u | tr '\n' ' ')
[ -n "$help_codes" ] || fail "kvhost.exe --help lists no exit codes"
[ "$help_codes" = "$table_codes" ] ||
  fail "the README's exit codes ($table_codes) are not kvhost.exe's ($help_codes)"

# The sample: the indented block after "A working line shows".
normal() { sed -E 's/^ *[0-9]+ ms /N ms /; s/built-in simulator/COM3/; s/^ +//; s/ +$//'; }
sample=$(awk '/^A working line shows/ { on = 1; next } on && /^    / { print substr($0, 5); seen = 1; next }
              on && seen && !/^    / { exit }' "$readme" | normal)
got=$(run read DM100 2 --trace | normal)
[ -n "$sample" ] || fail "no sample output in the README"
[ "$sample" = "$got" ] || fail "the README's sample is not what kvhost.exe prints:
--- README
$sample
--- kvhost.exe read DM100 2 --trace
$got"

[ "$failures" -eq 0 ] || { echo "ZIP README: $failures check(s) FAILED"; exit 1; }
echo "ZIP README: the exit codes and the sample output are kvhost.exe's"
