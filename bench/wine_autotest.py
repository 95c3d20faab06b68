#!/usr/bin/env python3
"""The whole automatic test launch, Windows build under wine against the
native Linux build, on the same prepared data folder in one run.

Both programs take turns on one folder that a first launch has already set
up (database migrated, stamp written), so each run measures a launch on
data in daily use: the gates, the integrity check, the backup steps, the
backend, the server and its health check, and the process's start and end.
Wine is not Windows: the ratio says what wine adds here, not how fast the
program is on a Windows machine.

    xvfb-run -a python3 bench/wine_autotest.py --native build/orlavex \\
        --windows build-windows/orlavex.exe [--runs 15]

WINEPREFIX should name a prepared prefix (scripts/windows-test.sh makes one).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def timed(command, env):
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, env=env)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{command[0]} ended with {done.returncode}:\n{done.stderr.decode('utf-8', 'replace')}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", type=Path, required=True, help="the Linux orlavex")
    parser.add_argument("--windows", type=Path, required=True, help="orlavex.exe")
    parser.add_argument("--runs", type=int, default=15, help="launches of each (default 15)")
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all")
    for name in ("OX_APP_HOME", "OX_BACKEND_DIR", "OX_APP_VERSION"):
        env.pop(name, None)
    scratch = Path(tempfile.mkdtemp(prefix="orlavex-bench-"))
    try:
        home = scratch / "Öğretmen Verisi"
        native = [str(args.native), "--autotest", "--data-dir", str(home)]
        windows = ["wine", str(args.windows), "--autotest", "--data-dir", windows_path(home)]
        # The first launch sets the folder up; one launch of each warms the
        # caches and starts the wine server, which then stays between the
        # back-to-back launches as it would on a desktop.
        timed(native, env)
        timed(windows, env)
        times = {"native": [], "wine": []}
        for _ in range(args.runs):
            times["native"].append(timed(native, env))
            times["wine"].append(timed(windows, env))
        medians = {name: statistics.median(values) for name, values in times.items()}
        for name, values in times.items():
            print(f"{name:7} median {medians[name] * 1000:8.1f} ms   "
                  f"min {min(values) * 1000:8.1f} ms   max {max(values) * 1000:8.1f} ms   ({len(values)} runs)")
        print(f"ratio wine/native {medians['wine'] / medians['native']:.2f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
