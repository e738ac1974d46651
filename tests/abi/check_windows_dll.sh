#!/usr/bin/env bash
# Checks a 32-bit Windows DLL's boundary from its PE tables:
#
#   check_windows_dll.sh DLL --exports LIST [--exports LIST...]
#                            --system LIST [--imports NAME.dll=LIST...]
#
# - the export table holds exactly the names of the --exports lists;
# - every DLL it imports from is either named in the --system list or given
#   with --imports, whose list must then be exactly what it takes from it.
# DLL names compare without regard to case, as the Windows loader does.
set -euo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

dll=$1
shift
export_lists=()
system_list=
declare -A import_lists=()
while [ $# -gt 0 ]; do
  case $1 in
    --exports) export_lists+=("$2"); shift 2 ;;
    --system) system_list=$2; shift 2 ;;
    --imports) import_lists[${2%%=*}]=${2#*=}; shift 2 ;;
    *) echo "usage: $0 DLL --exports LIST --system LIST [--imports NAME.dll=LIST]" >&2; exit 2 ;;
  esac
done
[ ${#export_lists[@]} -gt 0 ] && [ -n "$system_list" ] || { echo "$0: --exports and --system are required" >&2; exit 2; }

tables=$("$objdump" -p "$dll")
lower() { tr '[:upper:]' '[:lower:]'; }
# Prints the names only one of two sorted lists has: "-" expected, "+" found.
show_difference() {
  comm -3 <([ -n "$1" ] && echo "$1") <([ -n "$2" ] && echo "$2") |
    sed 's/^\t/  + /; t; s/^/  - /'
}
status=0

# "[Ordinal/Name Pointer] Table" lists the exported names, one per line.
exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next}
                on && /^\t\[ *[0-9]+\] / {print $NF; next}
                on {on=0}' <<<"$tables" | sort)
expected=$(cat "${export_lists[@]}" | sort)
if [ "$exported" != "$expected" ]; then
  echo "FAIL: $(basename "$dll") exports differ (- expected, + found):"
  show_difference "$expected" "$exported"
  status=1
fi

# Each "DLL Name:" line starts the functions imported from that DLL: a
# "vma: Hint/Ord Member-Name" heading, then one line per function as
# "<address> <hint> <name>".
imports=$(awk '/^\tDLL Name: / {dll=$3; next}
               dll != "" && /^\tvma: / {next}
               dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ {print dll "\t" $3; next}
               {dll=""}' <<<"$tables")
# Every Windows DLL imports something (KERNEL32.dll at least): finding
# nothing means the tables were not understood, never that all is well.
if [ -z "$imports" ]; then
  echo "FAIL: no import table read from $dll"
  exit 1
fi
imported_dlls=$(cut -f1 <<<"$imports" | sort -u)
system_dlls=$(lower <"$system_list" | sort -u)

for name in $imported_dlls; do
  if grep -qxF "$(lower <<<"$name")" <<<"$system_dlls"; then continue; fi
  known=
  for wanted in "${!import_lists[@]}"; do
    [ "$(lower <<<"$wanted")" = "$(lower <<<"$name")" ] && known=1
  done
  if [ -z "$known" ]; then
    echo "FAIL: $(basename "$dll") imports from $name, which is neither a system DLL nor allowed:"
    awk -F'\t' -v d="$name" '$1 == d {print "  " $2}' <<<"$imports"
    status=1
  fi
done

for wanted in "${!import_lists[@]}"; do
  taken=$(awk -F'\t' -v d="$(lower <<<"$wanted")" 'tolower($1) == d {print $2}' <<<"$imports" | sort)
  expected=$(sort "${import_lists[$wanted]}")
  if [ "$taken" != "$expected" ]; then
    echo "FAIL: $(basename "$dll") imports from $wanted differ (- expected, + found):"
    show_difference "$expected" "$taken"
    status=1
  fi
done

if [ $status -eq 0 ]; then
  echo "$(basename "$dll") boundary ok"
  echo "  exports: $(tr '\n' ' ' <<<"$exported")"
  for name in $imported_dlls; do
    echo "  from $name: $(awk -F'\t' -v d="$name" '$1 == d {printf "%s ", $2}' <<<"$imports")"
  done
fi
exit $status
