#!/usr/bin/env bash
# libkvclient.so exports exactly the functions its header declares (the
# list the build takes from include/vexon/kv_client.h), and no C++ name of
# the client library behind it.
set -euo pipefail
library=$1
expected=$2
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sed 's/@.*//' | sort)
if [ -z "$exported" ]; then
  echo "FAIL: no exports read from $library"
  exit 1
fi
if ! diff -u <(sort "$expected") <(echo "$exported"); then
  echo "FAIL: the export list differs from the header's functions (header left, library right)"
  exit 1
fi
echo "library boundary ok: $(wc -l <<<"$exported") functions, the header's"
