#!/usr/bin/env python3
"""orlavex.exe --autotest under wine against a bare Windows program, same run.

The baseline (bench/wine_baseline.c, built here with mingw-w64) is the least
a Windows program serving HTTP on loopback does: it binds 127.0.0.1, asks
itself for one page over Winsock and exits. Both run under wine on one wine
server that is started first and kept running, in turns, in two
environments:

- "full": the calling shell's environment, as a developer runs it;
- "clean": only PATH and the wine variables (no display), with HOME and
  TEMP in a fresh folder, as a service or a CI job might start it.

Each launch works on a data folder that an unmeasured launch has set up, so
the launch is one on data in daily use. Prints the median wall time of each
program and the ratio launcher / baseline per environment. Wine is not
Windows: the ratio says what the launch costs over the least a wine process
serving HTTP costs, not how fast either is on a Windows machine.

    xvfb-run -a bench/wine_launch.py --orlavex build-windows/orlavex.exe \\
        [--also OTHER/orlavex.exe] [--runs 15]

WINEPREFIX should name a prepared prefix (scripts/windows-test.sh makes one
in build-windows/wineprefix, used when WINEPREFIX is unset). --also times a
second build of the launcher (another commit's) in the same turns.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def timed(command, env):
    # Output into files, not pipes: wine's own background processes (started
    # with the first program) inherit the handles and would keep a pipe open.
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            out.seek(0)
            sys.exit(f"{' '.join(map(str, command))} ended with {done.returncode}:\n"
                     f"{out.read().decode('utf-8', 'replace')}")
    return elapsed


def environments(scratch):
    # No display in the clean one: --autotest opens no window.
    wine = {name: os.environ[name] for name in ("WINEPREFIX", "WINEDLLOVERRIDES") if name in os.environ}
    full = dict(os.environ, LC_ALL="C.UTF-8", WINEDEBUG="-all")
    for name in ("OX_APP_HOME", "OX_BACKEND_DIR", "OX_APP_VERSION", "OX_SESSION_TOKEN"):
        full.pop(name, None)
    home = scratch / "temiz-ev"
    temp = home / "tmp"
    temp.mkdir(parents=True)
    clean = dict(wine, PATH=os.environ.get("PATH", "/usr/bin:/bin"), LC_ALL="C.UTF-8", WINEDEBUG="-all",
                 HOME=str(home), TEMP=str(temp), TMP=str(temp), TMPDIR=str(temp))
    return {"full": full, "clean": clean}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orlavex", type=Path, required=True, help="orlavex.exe (in a build or install folder)")
    parser.add_argument("--also", type=Path, action="append", default=[],
                        help="another orlavex.exe timed in the same turns")
    parser.add_argument("--runs", type=int, default=15, help="launches of each, per environment (default 15)")
    args = parser.parse_args()

    if "WINEPREFIX" not in os.environ:
        os.environ["WINEPREFIX"] = str(HERE.parent / "build-windows" / "wineprefix")
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    scratch = Path(tempfile.mkdtemp(prefix="orlavex-wine-bench-"))
    try:
        baseline = scratch / "wine_baseline.exe"
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-Werror", str(HERE / "wine_baseline.c"),
                        "-o", str(baseline), "-lws2_32"], check=True)
        # The server stays up between the launches, as on a desktop where
        # other Windows programs keep it running.
        # (Exit status 2: one runs already, which serves as well.)
        subprocess.run(["wineserver", "-p"], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        programs = {"baseline": lambda home: ["wine", str(baseline)]}
        for index, exe in enumerate([args.orlavex] + args.also):
            name = "orlavex" if index == 0 else f"orlavex[{exe.parent.name}/{exe.name}]"
            programs[name] = (lambda exe: lambda home: ["wine", str(exe), "--autotest", "--data-dir",
                                                        windows_path(home)])(exe.resolve())
        for env_name, env in environments(scratch).items():
            homes = {name: scratch / env_name / f"Öğretmen Verisi {i}" for i, name in enumerate(programs)}
            for name, command in programs.items():
                timed(command(homes[name]), env)  # sets the folder up, warms the caches
            times = {name: [] for name in programs}
            for _ in range(args.runs):
                for name, command in programs.items():
                    times[name].append(timed(command(homes[name]), env))
            medians = {name: statistics.median(values) for name, values in times.items()}
            print(f"{env_name} environment ({args.runs} runs each)")
            for name, values in times.items():
                line = (f"  {name:24} median {medians[name] * 1000:8.1f} ms   "
                        f"min {min(values) * 1000:8.1f}   max {max(values) * 1000:8.1f}")
                if name != "baseline":
                    line += f"   ratio to baseline {medians[name] / medians['baseline']:.2f}"
                print(line, flush=True)
    finally:
        subprocess.run(["wineserver", "-k"], check=False)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
