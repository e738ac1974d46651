#!/usr/bin/env bash
# docs/c-api.md's example, as it stands, compiled against the installed
# header and library (cmake --install into a temporary prefix) with the C
# compiler's strictest warnings, and run: on the built-in simulator, and on
# the installed kv-sim's terminal. The program lives outside the prefix, so
# the library finds the module and the host library beside itself.
#   c_api_example.sh CMAKE BUILD_DIR LIBDIR SOURCE_DIR CC
set -uo pipefail
cmake=$1 build=$2 libdir=$3 source_dir=$4 cc=$5
# shellcheck source=tests/install/installed_prefix.sh
source "$(dirname "$0")/../install/installed_prefix.sh" c-api

install_build "$cmake" "$build"
for file in "$libdir/libkvclient.so" include/vexon/kv_client.h; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
if readelf -d "$prefix/$libdir/libkvclient.so" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
  fail "libkvclient.so still names the build tree in its RUNPATH"
fi

awk '/<!-- c example -->/ {on=1; next} on && /^```c$/ {inside=1; next}
     inside && /^```$/ {exit} inside {print}' "$source_dir/docs/c-api.md" >"$scratch/kv_example.c"
[ -s "$scratch/kv_example.c" ] || { echo "FAIL: no C example in docs/c-api.md"; exit 1; }
if ! "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$scratch/kv_example.c" -I"$prefix/include" \
     -L"$prefix/$libdir" -lkvclient -Wl,-rpath,"$prefix/$libdir" -o "$scratch/kv_example" 2>"$scratch/cc.log"; then
  cat "$scratch/cc.log"
  echo "FAIL: the example does not compile against the installed header"
  exit 1
fi

expect_output() { # LABEL OUTPUT FIRST_LINE
  local expected
  expected="$3"$'\nDM100 = 120\nDM101 = 45\nDM102 = 3'
  for word in 103 104 105 106 107 108 109; do expected+=$'\n'"DM$word = 0"; done
  expected+=$'\nDM200 = 12.5\nMR1203 = 1'
  [ "$2" = "$expected" ] || fail "$1: the example printed:"$'\n'"$2"
}

out=$(cd "$scratch" && env -u LD_LIBRARY_PATH timeout 30 ./kv_example 2>&1) || fail "on the simulator: exit $?: $out"
expect_output "on the simulator" "$out" "built-in simulator, driver KEYENKV-VER2.7"

if start_installed_sim; then
  out=$(cd "$scratch" && env -u LD_LIBRARY_PATH timeout 30 ./kv_example "$port" 2>&1) || fail "on kv-sim: exit $?: $out"
  expect_output "on kv-sim" "$out" "$port, driver KEYENKV-VER2.7"
fi

finish "c api example: compiled against the installed header, ran on the simulator and on kv-sim"
