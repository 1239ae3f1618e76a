#!/usr/bin/env python3
"""Whole-process comparison of `tavsound convert --rate/--gain/--norm` with sox.

Generates N minutes of 16-bit stereo at 22254.545 Hz (AIFF, the Mac rate) with
sox, then times in alternation: a plain conversion to WAVE (no processing),
`--rate 48000` at each quality against `sox -D in -r 48000 out rate -Q`, and
`--gain -3` / `--norm` against sox's `gain -3` / `norm`. Medians of the wall
times and GNU time's peak memory stand side by side; each output's samples are
compared with sox's (max abs difference of full scale, SNR of the difference).

usage: bench/process_compare.py [--tool build/release/bin/tavsound] [--runs 5] [--minutes 10]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import run_timed  # noqa: E402

import numpy  # noqa: E402


def samples(path):
    raw = subprocess.run(["sox", "-V1", path, "-t", "s32", "-"], check=True,
                         stdout=subprocess.PIPE).stdout
    return numpy.frombuffer(raw, "<i4").astype(numpy.float64) / 2**31


def difference(ours, theirs):
    a, b = samples(ours), samples(theirs)
    if len(a) != len(b):
        return f"lengths differ: {len(a)} vs {len(b)}"
    d = a - b
    noise = float((d * d).sum())
    snr = "inf" if noise == 0 else f"{10 * numpy.log10(float((b * b).sum()) / noise):.1f} dB"
    return f"max {abs(d).max():.3g}, SNR {snr}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", default="build/release/bin/tavsound")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--minutes", type=float, default=10)
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "in.aiff")
        subprocess.run(["sox", "-D", "-n", "-r", "22254.545454", "-b", "16", "-c", "2", src,
                        "synth", str(args.minutes * 60), "sine", "100-9000", "sine", "300-5000",
                        "gain", "-3"], check=True)
        out_t, out_s = os.path.join(work, "t.wav"), os.path.join(work, "s.wav")
        cases = [("AIFF -> WAVE, no processing", [], ["-D", src, out_s])]
        for q in ["quick", "low", "medium", "high", "very-high"]:
            cases.append((f"--rate 48000 --quality {q}", ["--rate", "48000", "--quality", q],
                          ["-D", src, "-r", "48000", out_s, "rate", "-" + q[0]]))
        cases.append(("--gain -3", ["--gain", "-3"], ["-D", src, out_s, "gain", "-3"]))
        cases.append(("--norm", ["--norm"], ["-D", src, out_s, "norm"]))
        print("| case | tavsound s | sox s | ratio | tavsound MB | sox MB | difference |")
        print("|---|---|---|---|---|---|---|")
        for name, ours, theirs in cases:
            t, s = [], []
            for _ in range(args.runs):
                t.append(run_timed([args.tool, "convert", *ours, src, out_t], out_t, False))
                s.append(run_timed(["sox", *theirs], out_s, False))
            tt = statistics.median(x[0] for x in t)
            ts = statistics.median(x[0] for x in s)
            mt = max(x[1] for x in t) / 1024
            ms = max(x[1] for x in s) / 1024
            print(f"| {name} | {tt:.3f} | {ts:.3f} | **{tt / ts:.2f}** | {mt:.1f} | {ms:.1f} | "
                  f"{difference(out_t, out_s)} |", flush=True)


if __name__ == "__main__":
    main()
