#!/usr/bin/env python3
"""Whole pre-window launch of two builds, in the same run.

Runs `orlavex --autotest` of a baseline build and of a candidate build in
turn on data folders of their own, each prepared by one unmeasured run (the
database migrated, the day's backup taken), and prints the median wall time
of each and the ratio candidate / baseline. Used to hold a change of the
code's structure to the launch time of the commit before it:

    bench/launch_ratio.py OLD/orlavex NEW/orlavex [--runs 21]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(executable, data_dir):
    started = time.perf_counter()
    result = subprocess.run([executable, "--autotest", "--data-dir", data_dir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"{executable} --autotest ended with {result.returncode}:\n{result.stderr}")
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("baseline")
    parser.add_argument("candidate")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="ox-launch-ratio-") as root:
        folders = {}
        for name, executable in (("baseline", args.baseline), ("candidate", args.candidate)):
            folders[name] = os.path.join(root, name)
            run(executable, folders[name])
        times = {"baseline": [], "candidate": []}
        for _ in range(args.runs):
            for name, executable in (("baseline", args.baseline), ("candidate", args.candidate)):
                times[name].append(run(executable, folders[name]))
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name in ("baseline", "candidate"):
        print(f"{name}: median {medians[name] * 1000:.1f} ms over {args.runs} runs")
    print(f"ratio candidate / baseline: {medians['candidate'] / medians['baseline']:.3f}")


if __name__ == "__main__":
    main()
