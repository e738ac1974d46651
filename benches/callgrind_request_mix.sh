#!/usr/bin/env bash
# Instruction counts per request, the same on every run and under any
# machine load: runs each request of the benchmark mix a fixed number of
# times under callgrind (kv_request_mix), collecting only inside the
# requests, and splits the count between the test host (the eight host
# functions with the virtual host and the canned controller behind them)
# and the driver (everything else, its calls into the C library included).
#
#   benches/callgrind_request_mix.sh [build dir (build/dev)] [repetitions (1000)]
#
# Needs valgrind; build first: cmake --preset dev && cmake --build --preset dev
set -euo pipefail

build_dir=${1:-build/dev}
repetitions=${2:-1000}
program=$build_dir/bin/kv_request_mix
if [[ ! -x $program ]]; then
  echo "no $program: build the dev preset first" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Inclusive counts of the host functions, the driver's formatting calls,
# and the total, from callgrind_annotate's inclusive listing.
split_counts() {
  callgrind_annotate --inclusive=yes --threshold=100 --auto=no "$1" | awk '
    function count(text) { gsub(/,/, "", text); return text + 0 }
    /PROGRAM TOTALS/ { total = count($1) }
    /host_functions\.cpp:(COMM_[A-Za-z]+|sc_[A-Za-z]+) / { host += count($1) }
    /:snprintf / { format += count($1) }
    END { printf "%d %d %d\n", total, host, format }'
}

printf '%-18s %12s %12s %12s %14s\n' request "instr/req" "host" "driver" "driver:printf"
while read -r name; do
  out=$scratch/$name.out
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect='kv::bench::run_one_request*' \
    "$program" "$name" "$repetitions" >"$scratch/$name.log" 2>&1 ||
    { cat "$scratch/$name.log" >&2; exit 1; }
  read -r total host format < <(split_counts "$out")
  awk -v n="$name" -v t="$total" -v h="$host" -v f="$format" -v r="$repetitions" 'BEGIN {
    printf "%-18s %12.0f %12.0f %12.0f %14.0f\n", n, t / r, h / r, (t - h) / r, f / r }'
done < <("$program" --list)
echo "(instructions per request, mean of $repetitions requests after the first; valgrind $(valgrind --version | sed 's/valgrind-//'))"
