#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what was installed,
# from there: the files are all present, their RUNPATHs name only the
# prefix, the installed kvhost loads the installed module (also after the
# prefix has been moved), and it talks to the installed kv-sim.
#   check_install.sh CMAKE BUILD_DIR LIBDIR
set -uo pipefail
cmake=$1 build=$2 libdir=$3
# shellcheck source=tests/install/installed_prefix.sh
source "$(dirname "$0")/installed_prefix.sh" install

install_build "$cmake" "$build"

for file in bin/kvhost bin/kv-sim "$libdir/libvexon_Keyence_KV1000.so" "$libdir/libPelkor.so" \
            include/vexon/kv1000.h include/vexon/kv1000_codes.h include/vexon/kv1000_io_arg.h \
            include/vexon/pelkor_host.h; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
for program in bin/kvhost bin/kv-sim; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done

# The man pages, made from the programs' help, and kvhost's bash completion
# where bash-completion looks for it.
for page in kvhost kv-sim; do
  file=$prefix/share/man/man1/$page.1
  if [ ! -f "$file" ]; then
    fail "share/man/man1/$page.1 not installed"
  elif ! man -l "$file" 2>/dev/null | grep -q "^NAME"; then
    fail "$page.1 does not read as a man page"
  else
    # Read at 80 columns, no line is wider.
    wide=$(MANWIDTH=80 man -l "$file" 2>/dev/null | awk 'length($0) > 80')
    [ -z "$wide" ] || fail "$page.1 has lines wider than 80 columns: $wide"
  fi
done
# Each option's value is named, in the commands' sections and the options.
if [ -f "$prefix/share/man/man1/kv-sim.1" ]; then
  page=$(man -l "$prefix/share/man/man1/kv-sim.1" 2>/dev/null)
  for option in "--save FILE" "--fault-rate N" "--fixed-rate BAUD" "--link PATH"; do
    grep -qF -- "$option" <<<"$page" || fail "kv-sim.1 lacks \"$option\""
  done
fi
if [ -f "$prefix/share/man/man1/kvhost.1" ]; then
  page=$(man -l "$prefix/share/man/man1/kvhost.1" 2>/dev/null)
  for section in COMMANDS "SEE ALSO" "--tags FILE" "Usage: kvhost dump" "Exit codes" "--port PORT" \
    "--timeout MS" "--baud BAUD" "--format FORMAT" "--watch SECONDS"; do
    grep -qF -- "$section" <<<"$page" || fail "kvhost.1 lacks \"$section\""
  done
fi
completion=$prefix/share/bash-completion/completions/kvhost
if [ ! -f "$completion" ]; then
  fail "share/bash-completion/completions/kvhost not installed"
else
  got=$(bash -c 'source "$1"; COMP_WORDS=(kvhost re); COMP_CWORD=1; _kvhost; echo "${COMPREPLY[*]}"' _ "$completion")
  [ "$got" = "read restore" ] || fail "the installed completion offers '$got' for 'kvhost re'"
fi

# The module finds libPelkor.so beside it, kvhost the prefix's library
# folder; nothing points back into the build tree.
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
[ "$(runpath "$prefix/$libdir/libvexon_Keyence_KV1000.so")" = '$ORIGIN' ] ||
  fail "module RUNPATH is '$(runpath "$prefix/$libdir/libvexon_Keyence_KV1000.so")', expected \$ORIGIN"
[ "$(runpath "$prefix/bin/kvhost")" = "\$ORIGIN/../$libdir" ] ||
  fail "kvhost RUNPATH is '$(runpath "$prefix/bin/kvhost")', expected \$ORIGIN/../$libdir"
for file in bin/kvhost bin/kv-sim "$libdir/libvexon_Keyence_KV1000.so" "$libdir/libPelkor.so"; do
  if readelf -d "$prefix/$file" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$file still names the build tree in its RUNPATH"
  fi
done

# version: the installed module, loaded from the prefix.
check_version() { # PREFIX
  local out
  out=$(env -u LD_LIBRARY_PATH "$1/bin/kvhost" version 2>&1) || fail "kvhost version from $1 failed: $out"
  grep -qF "driver  KEYENKV-VER2.7  ($1/$libdir/libvexon_Keyence_KV1000.so)" <<<"$out" ||
    fail "kvhost version from $1 did not load the prefix's module: $out"
  grep -qF "host library  ($1/$libdir/libPelkor.so)" <<<"$out" ||
    fail "kvhost version from $1 does not show the prefix's host library: $out"
  grep -qE '^kvhost  [0-9]+\.[0-9]+\.[0-9]+$' <<<"$out" || fail "kvhost version shows no version of its own: $out"
}
check_version "$prefix"

# The installed pair end to end: kv-sim on a pseudo-terminal, kvhost on it.
if start_installed_sim; then
  out=$(timeout 20 "$prefix/bin/kvhost" --port "$port" --baud 38400 write DM100 11 22 33 2>&1) ||
    fail "installed kvhost write failed: $out"
  out=$(timeout 20 "$prefix/bin/kvhost" --port "$port" --baud 38400 read DM100 3 2>&1) ||
    fail "installed kvhost read failed: $out"
  [ "$out" = "port: $port at 38400 baud"$'\nDM100  11\nDM101  22\nDM102  33' ] ||
    fail "installed kvhost read back: $out"
fi
stop_installed_sim

# Relocatable: the same files under another name still find each other.
mv "$prefix" "$scratch/moved"
check_version "$scratch/moved"

finish "install: every file in the prefix, and the installed kvhost and kv-sim run from it"
