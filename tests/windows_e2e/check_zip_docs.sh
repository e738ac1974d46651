#!/usr/bin/env bash
# The documents the ZIP's users get, from the install rules the ZIP is made
# of: a README of their own (not the build notes), kvhost's reference, and
# no port example with Wine's --framing 8N1 outside the part about Wine.
#
#   check_zip_docs.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
readme=$prefix/README-windows.md
[ -f "$readme" ] || fail "no README-windows.md"
[ -f "$prefix/kvhost.md" ] || fail "no kvhost.md"
cmp -s "$readme" "$source/docs/windows.md" && fail "README-windows.md is the build notes (docs/windows.md)"
cmp -s "$readme" "$source/docs/windows-zip-readme.md" || fail "README-windows.md is not docs/windows-zip-readme.md"

# Every file the README names as part of the ZIP is in it.
for file in bin/vexon_Keyence_KV1000.dll bin/Pelkor.dll bin/kvhost.exe include/vexon/kv1000.h \
  include/vexon/pelkor_host.h lib/libPelkor.dll.a; do
  [ -f "$prefix/$file" ] || fail "the ZIP lacks $file"
  grep -qF "\`$(tr '/' '\\' <<<"$file")\`" "$readme" || fail "README-windows.md does not list $file"
done
# Nothing of the source tree, which the ZIP does not have.
if grep -nE '(scripts|tests|cmake|build)/' "$readme"; then
  fail "README-windows.md points into the source tree"
fi
# --framing 8N1 only in the section about Wine.
outside=$(awk '/^### /{ wine = ($0 ~ /Wine/) } /--framing 8N1/ && !wine { print NR": "$0 }' "$readme")
[ -z "$outside" ] || fail "README-windows.md uses --framing 8N1 outside the Wine section: $outside"
for topic in "8E1" "--trace" "retries × time-out" "Exit codes"; do
  grep -qF -- "$topic" "$readme" || fail "README-windows.md says nothing of $topic"
done

[ "$failures" -eq 0 ] || { echo "ZIP documents: $failures check(s) FAILED"; exit 1; }
echo "ZIP documents: README-windows.md for the ZIP's users and kvhost.md"
