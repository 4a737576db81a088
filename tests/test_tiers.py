#!/usr/bin/python3
"""Fails when a ctest test has no tier label, more than one, or one that is
not a tier: a tier run (`ctest -L unit`) would leave such a test out, or run
it twice across tiers, without anyone noticing.

Usage: test_tiers.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

TIERS = {"unit", "gui", "program", "a11y", "build"}


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listed = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        print(listed.stderr, file=sys.stderr)
        return 1
    tests = json.loads(listed.stdout)["tests"]
    if not tests:
        print("ctest lists no tests", file=sys.stderr)
        return 1
    wrong = []
    for test in tests:
        labels = []
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = prop["value"]
        if len(labels) != 1 or labels[0] not in TIERS:
            wrong.append(f"{test['name']}: {labels or 'no label'}")
    for line in wrong:
        print(line, file=sys.stderr)
    if wrong:
        print(f"{len(wrong)} of {len(tests)} tests need exactly one label of "
              f"{', '.join(sorted(TIERS))}", file=sys.stderr)
        return 1
    print(f"{len(tests)} tests, each in one tier")
    return 0


if __name__ == "__main__":
    sys.exit(main())
