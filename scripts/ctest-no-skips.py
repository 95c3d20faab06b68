#!/usr/bin/env python3
"""Runs ctest and fails on a test that skipped without leave.

A test that skips (exit status 77, GoogleTest's GTEST_SKIP) passes in ctest's
count, so a missing library or program can turn a whole area green without
running it. Here a skip fails the run unless tests/allowed_skips.txt lets
that test skip on the platform given with --platform, for the reason written
there.

  ctest-no-skips.py --platform linux [--platform sanitize] -- <ctest arguments>

Run it in the build folder, as ctest itself. Skips are found both where
ctest marks a test skipped and inside a test executable that ctest runs
whole (the Windows build runs each GoogleTest executable as one test).
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ALLOW_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "allowed_skips.txt")
# GoogleTest's line for one skipped case carries its time; its summary lines do not.
CASE_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)", re.M)
GTEST_SKIP_MESSAGE = re.compile(r": Skipped\n(.*)")


def read_allow_list(path, platforms):
    allowed = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                sys.exit(f"{path}:{number}: want '<platform> <test pattern> <reason>'")
            platform, pattern, _reason = parts
            if platform in platforms:
                allowed.append(pattern)
    return allowed


def skipped_tests(junit_path):
    """(name, why) of every skip in ctest's JUnit report."""
    found = []
    for case in ElementTree.parse(junit_path).getroot().iter("testcase"):
        name = case.get("name", "")
        output = case.findtext("system-out") or ""
        skipped = case.find("skipped")
        if skipped is not None:
            found.append((name, skipped.get("message", "") + ": " + last_lines(output)))
        elif case.get("status") == "run":
            for inner in CASE_SKIPPED.findall(output):
                found.append((inner, f"inside {name}"))
    return found


def last_lines(text, count=3):
    # GoogleTest prints the skip's own message on the line after "Skipped".
    message = GTEST_SKIP_MESSAGE.search(text)
    if message:
        return message.group(1).strip()
    return " | ".join(text.strip().splitlines()[-count:])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--platform", action="append", required=True, help="linux, windows or sanitize")
    parser.add_argument("--allow-list", default=ALLOW_LIST)
    parser.add_argument("ctest_args", nargs="*")
    options = parser.parse_args()
    allowed = read_allow_list(options.allow_list, set(options.platform))

    with tempfile.TemporaryDirectory() as scratch:
        junit = os.path.join(scratch, "ctest.xml")
        # Passed tests' output is cut to 1 kB by default; the skips inside a
        # whole executable's output must survive.
        status = subprocess.call(["ctest", "--output-junit", junit, "--test-output-size-passed", "10000000"]
                                 + options.ctest_args)
        if not os.path.exists(junit):
            return status or 1
        skips = skipped_tests(junit)

    refused = [(name, why) for name, why in skips
               if not any(fnmatch.fnmatchcase(name, pattern) for pattern in allowed)]
    for name, why in skips:
        verdict = "REFUSED" if (name, why) in refused else "allowed"
        print(f"skipped test {verdict}: {name} ({why})")
    if refused:
        print(f"{len(refused)} test(s) skipped without leave for {', '.join(options.platform)}; "
              "run what they need, or list them with a reason in tests/allowed_skips.txt", file=sys.stderr)
        return status or 1
    return status


if __name__ == "__main__":
    sys.exit(main())
