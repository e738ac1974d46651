#!/usr/bin/env bash
# kvhost.exe and the two DLLs it loads, as a user copies them: the version
# names the full path of each, with Pelkor.dll missing the message says
# that the host library is missing, not the driver module, and a port that
# does not open is named once.
#
#   run_kvhost_modules.sh WINE_EMULATOR WINEPREFIX BIN_DIR
set -uo pipefail
emulator=$1
prefix=$(realpath -m "$2")
bin=$3
"$emulator" "$prefix" || exit 1 # makes the prefix ready
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run FOLDER ARGS...: kvhost.exe from FOLDER; output in $out, $err, $code.
run() {
  local folder=$1
  shift
  WINEPREFIX=$prefix timeout 60 "$emulator" "$prefix" "$folder/kvhost.exe" "$@" >"$work/out" 2>"$work/err"
  code=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}
# The folder as Windows programs see it: Z: is the Linux root.
windows_path() { printf 'Z:%s' "$(tr '/' '\\' <<<"$1")"; }

mkdir -p "$work/all" "$work/no_host"
cp "$bin/kvhost.exe" "$bin/vexon_Keyence_KV1000.dll" "$bin/Pelkor.dll" "$work/all/"
cp "$bin/kvhost.exe" "$bin/vexon_Keyence_KV1000.dll" "$work/no_host/"
folder=$(windows_path "$work/all")

run "$work/all" version
[ "$code" -eq 0 ] || fail "version exited $code: $err"
grep -qxF "driver  KEYENKV-VER2.7  ($folder\\vexon_Keyence_KV1000.dll)" <<<"$out" ||
  fail "version does not show the driver module's full path: $out"
grep -qxF "host library  ($folder\\Pelkor.dll)" <<<"$out" ||
  fail "version does not show the host library's full path: $out"

run "$work/all" version --json
json_folder=${folder//\\/\\\\}
grep -qF "\"module\": \"$json_folder\\\\vexon_Keyence_KV1000.dll\"" <<<"$out" &&
  grep -qF "\"host_library\": \"$json_folder\\\\Pelkor.dll\"" <<<"$out" ||
  fail "version --json does not show both full paths: $out"

for args in "version" "read DM100" "devices"; do
  # shellcheck disable=SC2086
  run "$work/no_host" $args
  [ "$code" -eq 8 ] || fail "$args without Pelkor.dll exited $code, expected 8"
  grep -qF "cannot load the host library: Pelkor.dll" <<<"$err" ||
    fail "$args without Pelkor.dll does not say the host library is missing: $err"
  if grep -qF "cannot load the driver module" <<<"$err"; then
    fail "$args without Pelkor.dll blames the driver module: $err"
  fi
done

# A COM port that is not there, and a device that is not a serial port:
# named once, with the host library's reason.
for case in "COM42|no such serial port" "NUL|not a serial port"; do
  name=${case%%|*}
  run "$work/all" read DM100 --port "$name"
  [ "$code" -eq 7 ] || fail "read on $name exited $code, expected 7"
  [ "$err" = "kvhost: read DM100: port failure: cannot open $name: ${case#*|}" ] ||
    fail "read on $name said: $err"
done

[ "$failures" -eq 0 ] || { echo "kvhost.exe modules: $failures check(s) FAILED"; exit 1; }
echo "kvhost.exe modules: all checks passed"
