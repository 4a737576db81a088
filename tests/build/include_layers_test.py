#!/usr/bin/python3
"""The include check on a small tree with one include of each kind, so a
check that silently passes everything (a pattern that matches nothing, a
table read as empty) fails here."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import include_layers  # noqa: E402

TABLE = """# Layers

Some words, and a table that is not the layer table:

| name | value |
|---|---|
| `top` | 1 |

| layer | folders | what |
|---|---|---|
| 1 | `low` | the bottom |
| 2 | `mid`, `side` | two folders in one layer |
| 3 | `top` | everything |

After the table.
"""

TREE = {
    "low/a.hpp": "#pragma once\n",
    "low/d.cpp": '#include "low/a.hpp"\n#  include "top/e.hpp"\n',
    "mid/b.hpp": "#pragma once\n#include <vector>\n",
    "mid/b.cpp": '#include "mid/b.hpp"\n#include "low/a.hpp"\n#include <string>\n#include "side/c.hpp"\n',
    "side/c.hpp": '#include "b.hpp"\n',
    "side/b.hpp": "#pragma once\n",
    "side/deep/inner.cpp": '#include "mid/b.hpp"\n',
    "top/e.hpp": '#include "mid/b.hpp"\n#include "side/c.hpp"\n#include "low/a.hpp"\n',
    "top/g.cpp": '// #include "top/e.hpp" in a comment is not an include\n#include "missing/x.hpp"\n',
    "extra/h.cpp": '#include "low/a.hpp"\n',
    "extra/i.cpp": '#include "top/e.hpp"\n',
    "loose.cpp": "\n",
}

# Tests beside the sources: held to their source folder's rule where they
# include a source file; their own helpers and a harness folder are free.
TESTS = {
    "low/t.cpp": '#include "low/a.hpp"\n#include "low/helper.hpp"\n#include "top/e.hpp"\n',
    "low/helper.hpp": '#include "top/fixture.hpp"\n',
    "top/fixture.hpp": "",
    "top/x.cpp": '#include "low/helper.hpp"\n#include "top/e.hpp"\n#include "mid/b.hpp"\n',
    "harness/h.cpp": '#include "top/e.hpp"\n',
}


def make_tree(base, tree, under="src"):
    for name, text in tree.items():
        path = base / under / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class IncludeLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="include-layers-")
        self.base = Path(self.dir.name)
        self.table = self.base / "layers.md"
        self.table.write_text(TABLE, encoding="utf-8")

    def tearDown(self):
        self.dir.cleanup()

    def test_names_file_line_and_both_folders_of_every_bad_include(self):
        make_tree(self.base, TREE)
        make_tree(self.base, TESTS, "tests")
        problems, files, includes = include_layers.check(self.table, self.base / "src", [self.base / "tests"])
        self.assertEqual(sorted(problems), sorted([
            "src/extra/h.cpp: the folder extra is not in the layer table " + str(self.table),
            "src/loose.cpp: lies in no folder of the layer table",
            "src/low/d.cpp:2: low (layer 1) includes top/e.hpp: the table puts top (layer 3) in a layer above low",
            "src/mid/b.cpp:4: mid (layer 2) includes side/c.hpp: the table puts side (layer 2) in the same layer as mid",
            # A name beside the file is found there first, as the compiler does.
            "src/side/deep/inner.cpp:1: side (layer 2) includes mid/b.hpp: the table puts mid (layer 2) "
            "in the same layer as side",
            "src/top/g.cpp:2: includes \"missing/x.hpp\", which names no file under " + str(self.base / "src"),
            "tests/low/t.cpp:3: low (layer 1) includes top/e.hpp: the table puts top (layer 3) in a layer above low",
        ]))
        self.assertEqual(files, 9 + 4)
        self.assertEqual(includes, 10 + 4)

    def test_a_clean_tree_passes_and_an_empty_one_fails(self):
        make_tree(self.base, {"low/a.hpp": "", "top/t.cpp": '#include "low/a.hpp"\n#include "t.hpp"\n',
                              "top/t.hpp": ""})
        self.assertEqual(include_layers.main(["x", str(self.table), str(self.base / "src")]), 0)
        empty = self.base / "empty"
        empty.mkdir()
        self.assertEqual(include_layers.main(["x", str(self.table), str(empty)]), 1)

    def test_a_table_that_cannot_be_read_is_an_error(self):
        bad = {
            "no layer table": "| name | value |\n|---|---|\n| `a` | 1 |\n",
            "no rows": "| layer | folders |\n|---|---|\n\ntext\n",
            "layer not a number": "| layer | folders |\n|---|---|\n| one | `a` |\n",
            "folder twice": "| layer | folders |\n|---|---|\n| 1 | `a` |\n| 2 | `b`, `a` |\n",
            "folder not in backticks": "| layer | folders |\n|---|---|\n| 1 | a |\n",
        }
        for case, text in bad.items():
            with self.subTest(case):
                self.table.write_text(text, encoding="utf-8")
                with self.assertRaises(include_layers.TableError):
                    include_layers.read_layers(self.table)


if __name__ == "__main__":
    unittest.main()
