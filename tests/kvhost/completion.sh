#!/usr/bin/env bash
# kvhost's bash completion, called as bash calls it: commands, options per
# command, option values and device prefixes for the address. Run once on
# its own and once on top of bash-completion's helpers, where present.
#   completion.sh COMPLETION_FILE
set -uo pipefail
file=$1
failures=0

check() { # EXPECTED LINE...: completes the last word of LINE
  local expected=$1 line=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _kvhost kvhost "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAIL ($1): '$line' completes to '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

run_cases() {
  check "read write force dump restore shell devices version demo help" "kvhost "
  check "dump devices demo" "kvhost help d"
  check "--version" "kvhost --v"
  check "read restore" "kvhost re"
  check "read restore" "kvhost --port /dev/ttyUSB0 re"
  check "DM" "kvhost read D"
  check "dm" "kvhost read d"
  check "MR" "kvhost read --port /dev/ttyUSB0 --baud 38400 M"
  check "CM CTH CTC C CR" "kvhost dump C"
  check "PCTC PT PC" "kvhost read P"
  check "" "kvhost read DM100 D"
  check "on off" "kvhost force MR1203 "
  check "--format --framing" "kvhost read --f"
  check "--tags --timeout --trace" "kvhost read --t"
  check "" "kvhost dump --ta"
  check "--dry-run --delay" "kvhost restore --d"
  check "--history --hostlib --help" "kvhost shell --h"
  check "unsigned signed 32-bit hex float" "kvhost write DM100 --format "
  check "8E1 8N1 8O1 7E1 7O1 8E2 8N2" "kvhost read --framing "
  check "115200" "kvhost read --baud 11"
}

# shellcheck source=/dev/null
source "$file"
complete -p kvhost >/dev/null || { echo "FAIL: the file registers no completion for kvhost"; exit 1; }
run_cases
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # shellcheck source=/dev/null
  source /usr/share/bash-completion/bash_completion
  source "$file"
  run_cases
fi
[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
