#!/usr/bin/env bash
# libPelkor.so exports the eight functions the driver imports and the
# host-side functions, nothing else, under the SONAME the driver module
# names as needed. Its C++ runtime is the system's shared libstdc++, never
# a copy of its own: a linked-in copy brings an exception pool that every
# load allocates and no unload gives back. Either way no C++ name leaks
# out, so the library loads into any host, C or C++.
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

if ! readelf -d "$library" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]'; then
  echo "FAIL: libPelkor.so does not use the shared libstdc++.so.6"
  status=1
fi
# A static runtime shows as its exception pool's code inside the library.
symbols=$(nm -C "$library" 2>/dev/null || true)
if grep -q 'eh_alloc\|emergency_pool' <<<"$symbols"; then
  echo "FAIL: libPelkor.so carries a copy of libstdc++'s exception pool"
  status=1
fi
[ $status -eq 0 ] && echo "library boundary ok: $(echo "$exported" | wc -l) exports, SONAME libPelkor.so"
exit $status
