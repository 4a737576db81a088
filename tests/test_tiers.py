#!/usr/bin/python3
"""Fails when a ctest test has no tier label, more than one, or one that is
not a tier: a tier run (`ctest -L unit`) would leave such a test out, or run
it twice across tiers, without anyone noticing. Fails as well when a test has
no time-out of its own, or one above MAX_TIMEOUT seconds: without one a test
that hangs holds the whole run for ctest's default of 1,500 seconds.

Usage: test_tiers.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

TIERS = {"unit", "gui", "program", "a11y", "build"}
MAX_TIMEOUT = 600


def problems(test):
    """What is wrong with one test of ctest's JSON listing, as text."""
    props = {prop["name"]: prop["value"] for prop in test.get("properties", [])}
    found = []
    labels = props.get("LABELS", [])
    if len(labels) != 1 or labels[0] not in TIERS:
        found.append(f"labels {labels or 'none'}, not exactly one tier of {', '.join(sorted(TIERS))}")
    timeout = props.get("TIMEOUT")
    if timeout is None:
        found.append("no TIMEOUT of its own")
    elif not 0 < float(timeout) <= MAX_TIMEOUT:
        found.append(f"TIMEOUT {timeout}, not above 0 and at most {MAX_TIMEOUT} seconds")
    return found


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
    wrong = 0
    for test in tests:
        found = problems(test)
        if found:
            wrong += 1
            print(f"{test['name']}: {'; '.join(found)}", file=sys.stderr)
    if wrong:
        print(f"{wrong} of {len(tests)} tests need exactly one tier label and a TIMEOUT "
              f"of at most {MAX_TIMEOUT} seconds", file=sys.stderr)
        return 1
    print(f"{len(tests)} tests, each in one tier with a time-out of at most {MAX_TIMEOUT} seconds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
