#!/usr/bin/env bash
# What a user does after the set-up: a venv of Debian's Python, the package
# installed from ./python with no index (setuptools and wheel from Debian's
# own wheels), a pure-Python wheel, help(kv1000), and docs/python.md's first
# example reading DM100 from kv-sim, which this script starts and stops.
#
#   venv_install.sh PYTHON SOURCE_DIR SCRATCH KV_SIM LIBRARY_DIR
set -euo pipefail
python=$1
source_dir=$2
scratch=$3
kv_sim=$4
library_dir=$5

rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/wheels"
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM -- "-$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

offline=(--no-index --find-links /usr/share/python-wheels)
"$python" -m venv "$scratch/venv"
"$scratch/venv/bin/pip" install --quiet "${offline[@]}" "$source_dir/python"
"$scratch/venv/bin/pip" wheel --quiet "${offline[@]}" --no-deps -w "$scratch/wheels" "$source_dir/python"
wheel=$(ls "$scratch/wheels")
case $wheel in
  kv1000-*-py3-none-any.whl) echo "wheel: $wheel" ;;
  *) echo "FAIL: the wheel is not pure Python: $wheel"; exit 1 ;;
esac
binaries=$("$python" -c 'import sys, zipfile
print(" ".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.endswith((".so", ".dll", ".pyd"))))' \
  "$scratch/wheels/$wheel")
[ -z "$binaries" ] || { echo "FAIL: the wheel carries binaries: $binaries"; exit 1; }

# The library is the build tree's, found through the checkout pip recorded;
# only a build outside build/dev needs KV1000_LIBRARY_DIR.
unset KV1000_LIBRARY_DIR PYTHONPATH
if [ "$(cd "$library_dir" && pwd -P)" != "$(cd "$source_dir" && pwd -P)/build/dev/lib" ]; then
  export KV1000_LIBRARY_DIR=$library_dir
fi
help_text=$(cd "$scratch" && "$scratch/venv/bin/python" -c 'import pydoc, kv1000; print(pydoc.render_doc(kv1000, renderer=pydoc.plaintext))')
for expected in "connect(port" "simulator(memory" "class TimedOut" "KV1000_LIBRARY_DIR"; do
  grep -qF "$expected" <<<"$help_text" || { echo "FAIL: help(kv1000) lacks $expected"; exit 1; }
done

# kv-sim on a pseudo-terminal, linked where the example looks: ~/kv1000,
# with HOME the scratch folder's.
export HOME=$scratch/home
setsid "$kv_sim" --memory <(printf 'DM00100 = 1 2 3 4 5 6 7 8 9 10\n') --link "$HOME/kv1000" \
  >"$scratch/kv-sim.out" 2>"$scratch/kv-sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$HOME/kv1000" ] && break; sleep 0.1; done
[ -e "$HOME/kv1000" ] || { echo "FAIL: kv-sim made no link"; cat "$scratch/kv-sim.err"; exit 1; }

# The first example of docs/python.md, as it stands.
awk '/<!-- first example -->/ {on=1; next} on && /^```python$/ {inside=1; next}
     inside && /^```$/ {exit} inside {print}' "$source_dir/docs/python.md" >"$scratch/first_example.py"
[ "$(grep -c . "$scratch/first_example.py")" -le 5 ] || { echo "FAIL: the first example is longer than five lines"; exit 1; }
output=$(cd "$scratch" && timeout 60 "$scratch/venv/bin/python" first_example.py)
echo "the first example printed: $output"
[ "$output" = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]" ] || { echo "FAIL: expected DM100 to DM109"; exit 1; }
echo "venv install ok"
