# shellcheck shell=bash
# What the checks of an installed build share, sourced after `set -uo
# pipefail` with the scratch folder's name:
#   source installed_prefix.sh NAME
# A count of failures (fail MESSAGE, finish SUMMARY), a scratch folder
# ${TMPDIR:-/tmp}/kv-NAME.XXXXXX removed on exit with the kv-sim started in
# it, this build installed into $scratch/prefix (install_build CMAKE
# BUILD_DIR) and the installed kv-sim on its pseudo-terminal
# (start_installed_sim).
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-$1.XXXXXX") || exit 1
prefix=$scratch/prefix
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# cmake --install BUILD_DIR into $prefix; nothing else can be checked
# without it, so a failure ends the check.
install_build() { # CMAKE BUILD_DIR
  if ! "$1" --install "$2" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAIL: cmake --install"
    exit 1
  fi
}

# The prefix's kv-sim in the background: $sim_pid, and $port the terminal
# it printed. False, with the failure counted, when it printed none.
start_installed_sim() {
  "$prefix/bin/kv-sim" >"$scratch/sim.out" 2>"$scratch/sim.err" &
  sim_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(head -n 1 "$scratch/sim.out" 2>/dev/null)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  fail "the installed kv-sim printed no terminal: $(cat "$scratch/sim.err")"
  return 1
}

stop_installed_sim() {
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# The end of a check: exit 1 when anything failed, else SUMMARY.
finish() { # SUMMARY
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "$1"
}
