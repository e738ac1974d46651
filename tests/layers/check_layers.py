#!/usr/bin/env python3
"""The layers of the tree, checked from the sources and the built library.

  check_layers.py includes ROOT
      No program in tools/ includes another program's files; no file under
      benches/ or tests/fuzz includes a program's files, except that a bench
      of a program (benches/NAME) may include that program's own
      (tools/NAME). An include counts wherever it leads: by its path from
      the root ("tools/kvhost/output.h"), or by a bare name that only an
      include path can resolve ("output.h" from outside tools/kvhost).

  check_layers.py library NAME LINKS_FILE ARCHIVE NM
      The library NAME links neither CLI11 nor libedit: not in its link
      closure (LINKS_FILE, one target or library a line, as the build
      configured it), and no CLI11 code or libedit call in its archive
      (ARCHIVE, read with NM).

  check_layers.py self-test
      Each check above fails on a tree or a library that breaks it.

Exit status 0 when everything holds, 1 with one line per finding.
"""
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# Folders whose files may use the client library but not a program's files.
USER_FOLDERS = ("benches", os.path.join("tests", "fuzz"))

# What linking CLI11 or libedit looks like in a link closure: CLI11's
# targets, pkg-config's libedit target, the library itself.
FORBIDDEN_LINK = re.compile(r"CLI11|libedit|(^|[/:])edit(\.so|\.a|$)|-ledit\b", re.IGNORECASE)
# A line of nm's output: address (none for an undefined symbol), type, name.
NM_LINE = re.compile(r"^\s*[0-9a-fA-F]*\s+([A-Za-z?-])\s+(.+)$")
# libedit's calls (its own API and its readline emulation).
LIBEDIT_CALLS = {
    "el_init", "el_init_fd", "el_end", "el_reset", "el_gets", "el_wgets", "el_getc", "el_push", "el_parse",
    "el_set", "el_get", "el_source", "el_resize", "el_line", "el_insertstr", "el_deletestr", "history_init",
    "history_end", "history", "history_w", "tok_init", "tok_end", "readline", "add_history", "read_history",
    "write_history", "using_history", "rl_initialize",
}


def source_files(folder):
    for path, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(path, name)


def programs(root):
    tools = os.path.join(root, "tools")
    if not os.path.isdir(tools):
        return []
    return sorted(name for name in os.listdir(tools) if os.path.isdir(os.path.join(tools, name)))


def owner(root, path):
    """'tools/NAME' for a program's file, 'benches/NAME' for a bench's, or None."""
    parts = os.path.relpath(path, root).split(os.sep)
    if len(parts) >= 3 and parts[0] in ("tools", "benches"):
        return parts[0] + "/" + parts[1]
    return None


def resolve(root, including, name):
    """The file an include of `name` leads to: beside the including file,
    from the root or from include/; None if only an include path finds it."""
    for base in (os.path.dirname(including), root, os.path.join(root, "include")):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def reachable_by_bare_name(root, program, name):
    """The file of tools/PROGRAM that a bare `name` can only mean."""
    folder = os.path.join(root, "tools", program)
    for path, _, names in os.walk(folder):
        candidate = os.path.normpath(os.path.join(path, name))
        if os.path.isfile(candidate) and candidate.startswith(folder + os.sep):
            return candidate
    return None


def include_findings(root):
    root = os.path.abspath(root)
    known = programs(root)
    checked = [os.path.join(root, "tools", name) for name in known]
    checked += [os.path.join(root, folder) for folder in USER_FOLDERS]
    findings = []
    for folder in checked:
        if not os.path.isdir(folder):
            continue
        for path in source_files(folder):
            mine = owner(root, path)
            own_program = mine.split("/")[1] if mine else None
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for match in INCLUDE.finditer(text):
                name = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                where = f"{os.path.relpath(path, root)}:{line}"
                target = resolve(root, path, name)
                if target is not None:
                    reached = owner(root, target)
                    if reached and reached.startswith("tools/") and reached.split("/")[1] != own_program:
                        findings.append(f'{where}: includes "{name}", a file of {reached}')
                    continue
                for program in known:
                    other = reachable_by_bare_name(root, program, name) if program != own_program else None
                    if other is not None:
                        shown = os.path.relpath(other, root)
                        findings.append(f'{where}: includes "{name}", which only an include path resolves: {shown}')
    return findings


def library_findings(name, links, symbols):
    """`links`: the link closure, one entry a line; `symbols`: nm -C's text."""
    findings = []
    for entry in links.splitlines():
        entry = entry.strip()
        if entry and FORBIDDEN_LINK.search(entry):
            findings.append(f"{name} links {entry}")
    for line in symbols.splitlines():
        match = NM_LINE.match(line)
        if not match:
            continue  # a member's name, a blank line
        symbol = match.group(2).strip()
        if "CLI::" in symbol:
            findings.append(f"{name} holds CLI11 code: {line.strip()}")
        elif symbol in LIBEDIT_CALLS:
            findings.append(f"{name} calls libedit: {line.strip()}")
    return findings


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check_library(name, links_file, archive, nm):
    symbols = subprocess.run([nm, "-C", archive], check=True, capture_output=True, text=True).stdout
    if not symbols.strip():
        return [f"{nm} found no symbols in {archive}"]
    return library_findings(name, read(links_file), symbols)


def self_test():
    """Each check, on a tree and a library made to break it, must find that."""
    failures = []

    def tree(files):
        root = tempfile.mkdtemp(prefix="check-layers.")
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        return root

    base = {
        "tools/kvhost/output.h": "",
        "tools/kvhost/commands/commands.h": "",
        "tools/kvgate/config.h": "",
        "tools/kvgate/config.cpp": '#include "config.h"\n#include "client/session.h"\n',
        "client/session.h": "",
        "benches/kvgate/bench.cpp": '#include "tools/kvgate/config.h"\n',
    }
    cases = [
        ("a clean tree", {}, 0),
        ("a bench that includes kvhost by its path", {"benches/x/a.cpp": '#include "tools/kvhost/output.h"\n'}, 1),
        ("a program that reaches kvhost by a bare name", {"tools/kvgate/a.cpp": '#include "output.h"\n'}, 1),
        ("a bare name of a command's folder", {"tools/kv-soak/a.cpp": '#  include "commands.h"\n'}, 1),
        ("a fuzz target that includes a program", {"tests/fuzz/a.cpp": '#include "tools/kvgate/config.h"\n'}, 1),
        ("a bench of one program that includes another",
         {"benches/kvgate/b.cpp": '#include "../../tools/kvhost/output.h"\n'}, 1),
    ]
    for title, extra, expected in cases:
        files = dict(base)
        files.update(extra)
        found = include_findings(tree(files))
        if len(found) != expected:
            failures.append(f"includes, {title}: expected {expected} finding(s), got {found}")

    library_cases = [
        ("a clean library", "kv_sim\ndl\nkv_toml\n", "0000000000000000 T kvclient::parse_address()\n", 0),
        ("CLI11 in the link closure", "kv_sim\nCLI11::CLI11\n", "", 1),
        ("libedit in the link closure", "PkgConfig::LIBEDIT\n/usr/lib/x86_64-linux-gnu/libedit.so\n-ledit\n", "", 3),
        ("CLI11 code in the archive", "", "0000000000000000 W CLI::App::parse(int, char**)\n", 1),
        ("a libedit name inside a C++ symbol", "", "0000000000000000 T kvclient::readline(int)\n", 0),
        ("a libedit call in the archive", "", "                 U el_gets\n", 1),
    ]
    for title, links, symbols, expected in library_cases:
        found = library_findings("kvclient", links, symbols)
        if len(found) != expected:
            failures.append(f"library, {title}: expected {expected} finding(s), got {found}")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "includes":
        findings = include_findings(argv[2])
    elif len(argv) == 6 and argv[1] == "library":
        findings = check_library(*argv[2:])
    elif len(argv) == 2 and argv[1] == "self-test":
        findings = self_test()
    else:
        sys.stderr.write(__doc__)
        return 2
    for finding in findings:
        print(finding)
    if not findings:
        print("check_layers: " + " ".join(argv[1:2]) + ": every layer holds")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
