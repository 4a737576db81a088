#!/usr/bin/python3
"""Checks every #include under a source root against the layer table.

Usage: include_layers.py TABLE.md SOURCE_ROOT [MIRROR_ROOT...]

The table is the one the documentation shows (a Markdown table whose columns
include "layer" and "folders"), so the rule and its description cannot drift
apart. A file may include its own folder and folders of a lower layer. Exits 1
naming file, line and both folders for every include that breaks the rule, for
every folder the table does not list, and for an include that names no file,
since an include that cannot be placed cannot be checked either. A mirror root
(tests, benchmarks) has a folder per source folder; its files are held to the
rule of their source folder where they include source files.
"""

import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".ipp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


class TableError(Exception):
    pass


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_layers(table_path):
    """The folder -> layer number map of the first table with "layer" and
    "folders" columns."""
    lines = Path(table_path).read_text(encoding="utf-8").splitlines()
    for start, line in enumerate(lines):
        if not line.lstrip().startswith("|"):
            continue
        header = [c.lower() for c in cells(line)]
        if "layer" not in header or "folders" not in header:
            continue
        layer_col, folders_col = header.index("layer"), header.index("folders")
        layers = {}
        for number, row in enumerate(lines[start + 2:], start + 3):
            if not row.lstrip().startswith("|"):
                break
            row_cells = cells(row)
            if len(row_cells) <= max(layer_col, folders_col):
                raise TableError(f"{table_path}:{number}: the row has too few columns")
            try:
                layer = int(row_cells[layer_col])
            except ValueError:
                raise TableError(f"{table_path}:{number}: the layer is not a number: {row_cells[layer_col]!r}")
            folders = re.findall(r"`([^`]+)`", row_cells[folders_col])
            if not folders:
                raise TableError(f"{table_path}:{number}: the row names no folder (write each in backticks)")
            for folder in folders:
                if folder in layers:
                    raise TableError(f"{table_path}:{number}: {folder} is listed twice")
                layers[folder] = layer
        if not layers:
            raise TableError(f"{table_path}:{start + 1}: the layer table has no rows")
        return layers
    raise TableError(f"{table_path}: no table with a \"layer\" and a \"folders\" column")


def folder_of(path, root):
    """The first folder of `path` below `root`, or None for a file directly in
    the root or outside it."""
    try:
        parts = path.resolve().relative_to(root).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else None


def check(table_path, root, mirrors=()):
    """Returns (problems, files checked, includes checked).

    `root` is the source root. Each of `mirrors` (tests, benchmarks) holds a
    folder per source folder, whose files may use the source folders that
    their source folder may; a folder of its own (a harness, helpers) is not
    checked, and neither is an include of the mirror's own files."""
    root = Path(root).resolve()
    layers = read_layers(table_path)
    problems = []
    files = includes = 0
    unlisted = set()

    def sources(tree):
        return sorted(p for p in tree.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)

    def check_file(path, own, shown, search):
        nonlocal files, includes
        files += 1
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, angled = match.groups()
            name = quoted or angled
            # Where the compiler looks: a quoted name beside the file first,
            # then the include folders.
            candidates = ([path.parent / name] if quoted else []) + [base / name for base in search]
            target = next((c for c in candidates if c.is_file()), None)
            if target is None:
                if quoted:
                    problems.append(f"{shown}:{number}: includes \"{name}\", which names no file under "
                                    + " or ".join(str(base) for base in search))
                continue  # a system or library header
            theirs = folder_of(target, root)
            if theirs is None and target.resolve().is_relative_to(search[0]):
                continue  # the mirror's own helpers
            includes += 1
            if theirs == own:
                continue
            if theirs is None or theirs not in layers:
                problems.append(f"{shown}:{number}: {own} includes {name}, whose folder {theirs or root} "
                                f"is not in the layer table")
            elif layers[theirs] >= layers[own]:
                where = "the same layer as" if layers[theirs] == layers[own] else "a layer above"
                problems.append(f"{shown}:{number}: {own} (layer {layers[own]}) includes {name}: "
                                f"the table puts {theirs} (layer {layers[theirs]}) in {where} {own}")

    for path in sources(root):
        shown = path.relative_to(root.parent)
        own = folder_of(path, root)
        if own is None:
            problems.append(f"{shown}: lies in no folder of the layer table")
        elif own not in layers:
            if own not in unlisted:
                unlisted.add(own)
                problems.append(f"{shown}: the folder {own} is not in the layer table {table_path}")
        else:
            check_file(path, own, shown, [root])
    for mirror in mirrors:
        mirror = Path(mirror).resolve()
        for path in sources(mirror):
            own = folder_of(path, mirror)
            if own in layers:
                check_file(path, own, path.relative_to(mirror.parent), [mirror, root])
    return problems, files, includes


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    table, root = argv[1], argv[2]
    try:
        problems, files, includes = check(table, root, argv[3:])
    except (TableError, OSError) as e:
        print(e, file=sys.stderr)
        return 1
    for problem in problems:
        print(problem, file=sys.stderr)
    if files == 0:
        print(f"{root}: no source files found", file=sys.stderr)
        return 1
    print(f"{includes} includes of the project's own headers in {files} files checked against {table}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
