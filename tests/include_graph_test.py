#!/usr/bin/env python3
"""scripts/check-include-graph.py run on small trees of one include each:
which includes it refuses, and which it lets through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check-include-graph.py")

# (file, the header it includes, a piece of the refusal or None when allowed)
CASES = [
    ("data/backup.cpp", "backend/records/security_api.hpp", "stand beside each other"),
    ("backend/records/cases.cpp", "data/paths.hpp", "stand beside each other"),
    ("backend/framework/app.cpp", "backend/shared/crypto/crypto.hpp", "stand beside each other"),
    ("tools/orlavex-yedek/command.cpp", "backend/records/students.hpp", "may not stand on backend/records/"),
    ("tools/orlavex-yedek/command.cpp", "desktop/server.hpp", "may not stand on desktop/"),
    ("backend/shared/security/security_store.cpp", "backend/records/store.hpp", "lies above backend/shared/"),
    ("data/backup.cpp", "backend/shared/security/security_store.hpp", None),
    ("data/schema.cpp", "backend/framework/migrations.hpp", None),
    ("tools/orlavex-yedek/command.cpp", "backend/shared/crypto/crypto.hpp", None),
    ("backend/records/security_api.cpp", "backend/shared/security/security_store.hpp", None),
    ("desktop/window_plugin.cpp", "desktop/titlebar_internal.hpp", "only its own module"),
    ("giris/fontconfig_diagnosis.cpp", "rthook/rthook_ox_internal.hpp", "only its own module"),
    ("desktop/titlebar_win.cpp", "desktop/titlebar_internal.hpp", None),
    ("desktop/titlebar.cpp", "desktop/titlebar_internal.hpp", None),
]


def check(source, header):
    with tempfile.TemporaryDirectory() as root:
        for path, text in ((header, "#pragma once\n"), (source, f'#include "{header}"\n')):
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                file.write(text)
        return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)


class IncludeGraphTest(unittest.TestCase):
    def test_each_include(self):
        for source, header, refusal in CASES:
            with self.subTest(source=source, header=header):
                result = check(source, header)
                if refusal is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{source}: includes {header}", result.stdout)
                    self.assertIn(refusal, result.stdout)


if __name__ == "__main__":
    unittest.main()
