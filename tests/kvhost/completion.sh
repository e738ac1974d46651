#!/usr/bin/env bash
# kvhost's bash completion, called as bash calls it: commands, options per
# command, option values and device prefixes for the address. Run once on
# its own and once on top of bash-completion's helpers, where present. Given
# the kvhost program as well, it checks that every option a command's help
# lists is offered, so that the lists here do not drift from the parser.
#   completion.sh COMPLETION_FILE [KVHOST]
set -uo pipefail
file=$1
kvhost=${2:-}
failures=0

complete_line() { # LINE: COMPREPLY for the last word of LINE
  local line=$1
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _kvhost kvhost "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

check() { # EXPECTED LINE...: completes the last word of LINE
  local expected=$1 line=$2
  complete_line "$line"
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
  check "300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200" "kvhost read --baud "
  # --break-ms takes a number: no options, no devices offered for it, and
  # the word after its value is still the address.
  check "" "kvhost read --port /dev/ttyUSB0 --break-ms "
  check "DM" "kvhost read --port /dev/ttyUSB0 --break-ms 50 D"
  check "--help" "kvhost --he"
}

# Every option is offered once: no --help twice.
check_each_once() {
  local command words
  for command in "" read write force dump restore shell devices version demo help; do
    complete_line "kvhost ${command:+$command }--"
    words=$(printf '%s\n' "${COMPREPLY[@]}" | sort | uniq -d)
    if [ -n "$words" ]; then
      echo "FAIL: 'kvhost ${command:+$command }--' offers more than once: $words"
      failures=$((failures + 1))
    fi
  done
}

check_against_help() {
  local command option
  for command in "" read write force dump restore shell devices version demo help; do
    complete_line "kvhost ${command:+$command }--"
    local offered=" ${COMPREPLY[*]} "
    for option in $("$kvhost" $command --help | sed -n 's/^  \(-h,\)\{0,1\}\(--[a-z-]*\).*/\2/p'); do
      if [[ $offered != *" $option "* ]]; then
        echo "FAIL: 'kvhost ${command:+$command }--' does not offer $option, which its --help lists"
        failures=$((failures + 1))
      fi
    done
  done
}

# shellcheck source=/dev/null
source "$file"
complete -p kvhost >/dev/null || { echo "FAIL: the file registers no completion for kvhost"; exit 1; }
run_cases
check_each_once
[ -n "$kvhost" ] && check_against_help
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # shellcheck source=/dev/null
  source /usr/share/bash-completion/bash_completion
  source "$file"
  run_cases
fi
[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
