#!/usr/bin/env bash
# The shipped Linux module exports exactly the twelve driver names, takes the
# eight host functions from outside, and names libPelkor.so as needed.
set -euo pipefail
module=$1
lists=$(dirname "$0")
status=0

exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort)
if ! diff -u <(sort "$lists/exports.txt") <(echo "$exported"); then
  echo "FAIL: the export list differs (expected left, found right)"
  status=1
fi

undefined=$(nm -D --undefined-only "$module" | awk '{print $2}' | sed 's/@.*//' | sort)
missing=$(comm -23 <(sort "$lists/host_imports.txt") <(echo "$undefined"))
if [ -n "$missing" ]; then
  echo "FAIL: host functions not imported: $missing"
  status=1
fi

# The module's own calls of its exports are bound inside it: no dynamic
# relocation may name one of them, or a host's other module of the same
# exports would take those calls.
bound_outside=$(readelf -W -r "$module" | awk '/R_X86_64_|R_386_/ {print $5}' | sed 's/@.*//' |
  sort -u | comm -12 - <(sort "$lists/exports.txt"))
if [ -n "$bound_outside" ]; then
  echo "FAIL: calls of the module's own exports are left to the loader: $bound_outside"
  status=1
fi

if ! readelf -d "$module" | grep -q 'NEEDED.*\[libPelkor\.so\]'; then
  echo "FAIL: libPelkor.so is not a needed library"
  readelf -d "$module" | grep NEEDED || true
  status=1
fi
[ $status -eq 0 ] && echo "module boundary ok: 12 exports, 8 host imports from libPelkor.so"
exit $status
