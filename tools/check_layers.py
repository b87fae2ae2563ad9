#!/usr/bin/env python3
"""Checks the house's floors: who includes whom. Each folder of the project
is a floor that may include only the floors below it; no program's folder
is included from outside it, a plain name is a header of the same folder
(the tests' helpers aside), and the model holds no process, file or
terminal code. With --dot, prints the picture of the floors and the
includes between them as a Graphviz graph instead.

Usage: check_layers.py [--dot] [SOURCE_DIR]"""
import os
import pathlib
import re
import sys

# floor: the floors it may include
FLOORS = {
    "blocklib": set(),
    "model": {"blocklib"},
    "sim": {"model", "blocklib"},
    "cli": {"sim", "model", "blocklib"},
    "charts": {"sim", "model", "blocklib"},
    "apps": {"cli", "charts", "sim", "model", "blocklib"},
    "python": {"sim", "model", "blocklib"},
    "fmu": {"sim", "model", "blocklib"},
    "tests": {"cli", "charts", "fmu", "sim", "model", "blocklib"},
    "bench": {"cli", "charts", "sim", "model", "blocklib"},
    "tools": {"cli", "sim", "model", "blocklib"},
}
# the include prefix of each library floor
PREFIXES = {"velkorLib": "blocklib", "model": "model", "sim": "sim", "cli": "cli", "charts": "charts",
            "fmu": "fmu"}
# what the model must not use: processes, files, terminals
SYSTEM = re.compile(r"<(signal\.h|csignal|unistd\.h|fcntl\.h|poll\.h|sys/.*|cstdio|stdio\.h|"
                    r"iostream|fstream|filesystem|thread)>")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def floor_of(path, root):
    return path.relative_to(root).parts[0]


def main(argv):
    dot = "--dot" in argv
    args = [a for a in argv if a != "--dot"]
    root = pathlib.Path(args[0] if args else pathlib.Path(__file__).parents[1]).resolve()
    problems, edges = [], set()
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".in") or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        if parts[0] not in FLOORS or "build" in parts[0]:
            continue
        floor = parts[0]
        text = path.read_text(errors="replace")
        for kind, name in INCLUDE.findall(text):
            shown = f"{path.relative_to(root)}: #include {kind}{name}{'>' if kind == '<' else kind}"
            if kind == "<":
                if floor == "model" and SYSTEM.fullmatch(f"<{name}>"):
                    problems.append(f"{shown}: the model has no process, file or terminal code")
                continue
            top = name.split("/")[0]
            if "/" in name and top in PREFIXES:
                to = PREFIXES[top]
                if to != floor:
                    edges.add((floor, to))
                    if to not in FLOORS[floor]:
                        problems.append(f"{shown}: {floor} may not include {to}")
            elif "/" in name or ".." in name:
                problems.append(f"{shown}: includes a folder that is not a library's")
            elif floor not in ("tests", "bench", "tools") and not (path.parent / name).exists():
                problems.append(f"{shown}: a plain name is a header of the same folder")
    if dot:
        print("digraph floors {\n  rankdir=BT;")
        for floor, to in sorted(edges):
            print(f'  "{floor}" -> "{to}";')
        print("}")
        return 0
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    try:
        status = main(sys.argv[1:])
        sys.stdout.flush()
    except BrokenPipeError:
        # the reader went away (| head): no traceback, and none at exit
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    sys.exit(status)
