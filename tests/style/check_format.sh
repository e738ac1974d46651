#!/usr/bin/env bash
# Every C++ source and header in the repository is in the project's
# clang-format style (.clang-format at the root).
set -euo pipefail
cd "$1"
files=$(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror $files; then
  echo "FAIL: run clang-format -i on the files above"
  exit 1
fi
echo "format ok: $(echo "$files" | wc -l) files"
