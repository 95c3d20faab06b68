#!/usr/bin/env python3
"""The programs import no DLL that only a window, a box or a folder needs.

user32, gdi32, shell32, ole32 and the like start the window system's
client side when they load; the programs look them up at run time
(base/system_library_win) so that a launch which never shows a window
does not pay for them. An ordinary call added to one of their functions
brings the import back, and this test names the DLL and the function.

    imports_test.py --objdump x86_64-w64-mingw32-objdump --program orlavex.exe [--program ...]
"""

import argparse
import re
import subprocess
import sys
import unittest

ARGS = None
LOADED_ON_DEMAND = {"user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "comctl32.dll",
                    "comdlg32.dll", "dwmapi.dll", "shlwapi.dll", "uxtheme.dll"}


def imports(program):
    """{dll name (lower case): [function, ...]} from the PE import table."""
    listing = subprocess.run([ARGS.objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    table, current = {}, None
    for line in listing.splitlines():
        match = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if match:
            current = match.group(1).lower()
            table[current] = []
        elif current and re.match(r"\s+[0-9a-f]+\s+\d+\s+\S+", line):
            table[current].append(line.split()[-1])
        elif not line.strip():
            current = None
    return table


class ImportsTest(unittest.TestCase):
    def test_programs_import_no_window_system_dll(self):
        for program in ARGS.program:
            with self.subTest(program=program):
                table = imports(program)
                self.assertIn("kernel32.dll", table, "the import table was not read")
                found = {dll: functions for dll, functions in table.items() if dll in LOADED_ON_DEMAND}
                self.assertEqual(found, {}, f"{program} imports what it should load on demand")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", action="append", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
