#!/usr/bin/env python3
"""Compares two engine_dump builds byte for byte, under all eight reader-option
combinations, on given files and on random documents full of markup.

Speed and memory work on the engine must not change what it produces. Build
engine_dump from the code before the change (the baseline) and from the code
after it (the candidate), then:

    tools/engine_dump_compare.py --baseline OLD --candidate NEW FILE_OR_DIR... --random 3000

Folders are read for every file in them (fuzz/corpus/engine, the inputs that
`engine_bench --write-inputs DIR` writes: the bench corpus and every hostile
shape). With --extras both builds must know that flag (build the baseline's
engine library with today's tools/engine_dump.cpp), and every extra value is
compared too. Exits 1 on the first difference, after saving the input that
shows it; 0 when every output is the same.
"""
import argparse
import concurrent.futures
import hashlib
import itertools
import os
import random
import subprocess
import sys
import tempfile

OPTION_SETS = [
    [flag for flag, on in zip(("--no-headings", "--no-formatting", "--no-lists"), bits) if on]
    for bits in itertools.product((False, True), repeat=3)
]

# Pieces that each step of the parser or the cleanup reacts to, with plain
# words and the characters that move offsets (non-BMP, line separators).
PIECES = [
    "#", "## ", "###### ", "####### ", "# ", "- ", "+ ", "* ", "1. ", "2) ", "12345678901234567890. ",
    "\u0663. ", "> ", "> > ", "   ", "\t", "  - ", "\t- ", "|", " | ", "|---|---|", "---", ":--:", "-",
    "***", "* * *", "___", "```", "~~~", "````", "**", "__", "*", "_", "`", "[", "]", "(", ")",
    "](", "![", "][", "[a]", "[a](x)", "[a](x 'T')", "[b](<u v> \"t\")", "[c](f(x))", "![i](p.png)",
    "[t][r]", "![alt][ref]", "<b>", "</b>", "<B>", "<strong>", "</strong>", "<i>", "</i>", "<em>",
    "</em>", "<sup>", "</sup>", "<sub>", "<br>", "<body>", "<img src=x>", "<http://x.y>", "<", ">",
    "<!--", "-->", "<!-- c -->", "Link:", "Link: ", "bold(", "italic(", "bold(x)", "italic(y)", "(",
    ")", "word", "text", "more", "x", "a", "é", "漢字", "😀", "\u2028", "\u2029", "\x0b", "\x0c",
    "\x1c", "\x85", "\u00a0", "\u3000", "'", "\"", ":", "~~", "\\", "\\|",
]
BREAKS = ["\n", "\n", "\n", "\n\n", "\r\n", "\r"]


STARTS = ["# ", "## ", "- ", "  - ", "    * ", "\t+ ", "1. ", "10) ", "> ", "```", "~~~", "---", "|", ""]


def inline(rng, most):
    return "".join(rng.choice(PIECES) + (" " if rng.random() < 0.3 else "")
                   for _ in range(rng.randint(0, most)))


def random_document(rng):
    out = []
    for _ in range(rng.randint(0, 40)):
        shape = rng.random()
        if shape < 0.1:  # a table, its separator row anywhere or missing
            cols = rng.randint(1, 4)
            for r in range(rng.randint(1, 5)):
                if r == 1 or rng.random() < 0.1:
                    out.append("|" + "|".join(rng.choice(["---", ":--:", "--", " --- "])
                                              for _ in range(cols)) + "|\n")
                out.append("| " + " | ".join(inline(rng, 3) for _ in range(rng.randint(1, cols)))
                           + rng.choice([" |", ""]) + rng.choice(BREAKS))
        elif shape < 0.2:  # a list, nested and mixed
            for _ in range(rng.randint(1, 6)):
                out.append(" " * rng.randint(0, 6) + rng.choice(["- ", "* ", "1. ", "2) ", "+ "])
                           + inline(rng, 5) + rng.choice(BREAKS))
        else:
            first = rng.choice(STARTS) if rng.random() < 0.5 else ""
            out.append(first + inline(rng, 12) + rng.choice(BREAKS))
    if out and rng.random() < 0.5:
        out[-1] = out[-1].rstrip("\r\n")
    return "".join(out)


def run(binary, options, path):
    r = subprocess.run([binary, *options, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode, hashlib.sha256(r.stdout).hexdigest()


def compare_one(args, path):
    for options in OPTION_SETS:
        opts = options + (["--extras"] if args.extras else [])
        a = run(args.baseline, opts, path)
        b = run(args.candidate, opts, path)
        if a != b:
            return " ".join(opts) or "(default options)"
    return None


def files_of(targets):
    for t in targets:
        if os.path.isdir(t):
            for name in sorted(os.listdir(t)):
                p = os.path.join(t, name)
                if os.path.isfile(p):
                    yield p
        else:
            yield t


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--baseline", required=True, help="engine_dump built before the change")
    ap.add_argument("--candidate", required=True, help="engine_dump built after it")
    ap.add_argument("--random", type=int, default=0, help="random documents to compare")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--extras", action="store_true", help="compare every extra value too")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("inputs", nargs="*", help="files, or folders of files")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="engine-compare-") as tmp:
        paths = list(files_of(args.inputs))
        rng = random.Random(args.seed)
        for k in range(args.random):
            p = os.path.join(tmp, f"random-{k:05d}.md")
            with open(p, "w", encoding="utf-8", newline="") as f:
                f.write(random_document(rng))
            paths.append(p)
        failed = None
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for path, diff in zip(paths, pool.map(lambda p: compare_one(args, p), paths)):
                if diff:
                    failed = (path, diff)
                    break
        if failed:
            path, options = failed
            keep = os.path.join(tempfile.gettempdir(), "engine-compare-failure.md")
            with open(path, "rb") as src, open(keep, "wb") as dst:
                dst.write(src.read())
            print(f"DIFFERENT: {path} with {options}; input saved as {keep}")
            return 1
        print(f"same output on {len(paths)} inputs x {len(OPTION_SETS)} option sets"
              + (" (extras included)" if args.extras else ""))
        return 0


if __name__ == "__main__":
    sys.exit(main())
