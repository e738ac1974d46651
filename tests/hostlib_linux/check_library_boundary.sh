#!/usr/bin/env bash
# libPelkor.so exports the eight functions the driver imports and the
# host-side functions, nothing else, under the SONAME the driver module
# names as needed, and needs no C++ runtime from the host.
set -euo pipefail
library=$1
here=$(dirname "$0")
status=0

exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | sed 's/@.*//' | sort)
if ! diff -u <(sort "$here/exported_names.txt") <(echo "$exported"); then
  echo "FAIL: the exported names differ (expected left, found right)"
  status=1
fi

missing=$(comm -23 <(sort "$here/../abi/host_imports.txt") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "FAIL: functions the driver imports are not exported: $missing"
  status=1
fi

if ! readelf -d "$library" | grep -q 'SONAME.*\[libPelkor\.so\]'; then
  echo "FAIL: the SONAME is not libPelkor.so"
  readelf -d "$library" | grep SONAME || true
  status=1
fi

if readelf -d "$library" | grep -q 'NEEDED.*libstdc++'; then
  echo "FAIL: libPelkor.so needs libstdc++ from the host"
  status=1
fi
[ $status -eq 0 ] && echo "library boundary ok: $(echo "$exported" | wc -l) exports, SONAME libPelkor.so"
exit $status
