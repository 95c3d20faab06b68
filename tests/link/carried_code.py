#!/usr/bin/env python3
"""Tells whether a program carries code of a static library.

Usage: carried_code.py none|some NM PROGRAM LIBRARY

"none" passes when the program defines none of the library's own strong
symbols, "some" when it defines at least one. An archive's object is linked
into a program only when the program needs one of its symbols, so a program
that stands without the library defines none of them. Weak symbols (inline
functions and template instances of shared headers) are defined in many
objects and tell nothing of where the code came from; they are left out.
The "some" case keeps the check honest: a listing that went wrong would
find nothing anywhere.
"""
import subprocess
import sys

STRONG = set("TDBR")


def defined_symbols(nm, path, strong_only):
    listing = subprocess.run([nm, "--defined-only", "--extern-only", "--portability", path],
                             check=True, capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        # An archive's listing heads each member with "member.o[...]:".
        if len(fields) < 2 or line.endswith(":"):
            continue
        if strong_only and fields[1] not in STRONG:
            continue
        names.add(fields[0])
    return names


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("none", "some"):
        print("usage: carried_code.py none|some NM PROGRAM LIBRARY", file=sys.stderr)
        return 2
    expected, nm, program, library = sys.argv[1:]
    own = defined_symbols(nm, library, strong_only=True)
    if not own:
        print(f"{library}: no strong symbols, so the check would prove nothing", file=sys.stderr)
        return 1
    carried = sorted(own & defined_symbols(nm, program, strong_only=False))
    if expected == "none" and carried:
        print(f"{program} carries {len(carried)} symbols of {library}, among them:", file=sys.stderr)
        for name in carried[:10]:
            print("  " + name, file=sys.stderr)
        return 1
    if expected == "some" and not carried:
        print(f"{program} carries nothing of {library}, which it should use", file=sys.stderr)
        return 1
    print(f"{program} carries {len(carried)} of the {len(own)} symbols of {library}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
