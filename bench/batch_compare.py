#!/usr/bin/env python3
"""Batch conversions at each -j: wall time, page faults and peak memory.

Makes a folder of sounds (default 300 16-bit stereo 44.1 kHz AIFFs of 5 to
10 s, about 380 MB; --kind ima: IMA ADPCM WAVEs, decoded with --pcm) and runs
`tavsound convert -q --to wav --out-dir OUT -j N FOLDER` for each N, the
values of N in turn within each round so that all see the same machine
state. Before every run the outputs are removed and dirty pages written back
(untimed). GNU time gives the wall time, minor page faults and peak RSS;
--strace adds the mmap/munmap/madvise/mprotect calls of one extra run at
each N (strace -f -c).

--before TOOL runs another build beside it in the same rounds (its rows marked "before").

usage: bench/batch_compare.py [--tool build/release/bin/tavsound] [--before TOOL] [--files 300]
                              [--runs 5] [--jobs 1,2,4,8,15] [--kind aiff|ima] [--keep DIR]
                              [--strace]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def make_folder(folder, files, kind):
    """files sounds of 5 to 10 s, six distinct ones copied round."""
    os.makedirs(folder, exist_ok=True)
    ext = "aiff" if kind == "aiff" else "wav"
    bases = []
    for i in range(6):
        base = os.path.join(folder, f".base{i}.{ext}")
        extra = ["-e", "ima-adpcm"] if kind == "ima" else []
        bits = "4" if kind == "ima" else "16"
        subprocess.run(["sox", "-n", "--comment", "", "-r", "44100", "-c", "2", "-b", bits,
                        *extra, base, "synth", str(5 + i), "sine", f"{200 + 50 * i}-{800 + 30 * i}",
                        "vol", "0.5"], check=True)
        bases.append(base)
    for k in range(files):
        shutil.copyfile(bases[k % 6], os.path.join(folder, f"f{k:04d}.{ext}"))
    for base in bases:
        os.remove(base)


def run_once(cmd, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    os.sync()
    with tempfile.NamedTemporaryFile("r") as stats:
        start = time.perf_counter()
        proc = subprocess.run([GNU_TIME, "-f", "%R %M", "-o", stats.name, *cmd],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(cmd)}\n{proc.stderr.decode(errors='replace')[-2000:]}")
        faults, kib = (int(v) for v in stats.read().split()[-2:])
    return elapsed, faults, kib


def mm_calls(cmd, out):
    """mmap, munmap, madvise and mprotect calls of one run, as strace -f -c counts them."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["strace", "-f", "-c", "-o", report.name, "-e",
                        "trace=mmap,munmap,madvise,mprotect", *cmd],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        counts = {}
        for line in report.read().splitlines():
            parts = line.split()
            if parts and parts[-1] in ("mmap", "munmap", "madvise", "mprotect"):
                counts[parts[-1]] = int(parts[3])
    return counts


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "bin",
                                                       "tavsound"))
    parser.add_argument("--before", help="another build of the tool, run in the same rounds")
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jobs", default=f"1,2,4,8,{os.cpu_count()}")
    parser.add_argument("--kind", choices=("aiff", "ima"), default="aiff")
    parser.add_argument("--keep", help="make the folder of sounds in DIR and keep it")
    parser.add_argument("--strace", action="store_true", help="count the memory-map calls too")
    args = parser.parse_args()
    for prog in ("sox", GNU_TIME) + (("strace",) if args.strace else ()):
        if shutil.which(prog) is None:
            sys.exit(f"{prog} is needed")
    jobs = [int(j) for j in args.jobs.split(",")]

    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        folder = args.keep or os.path.join(scratch, "in")
        if not (args.keep and os.path.isdir(folder) and len(os.listdir(folder)) == args.files):
            make_folder(folder, args.files, args.kind)
        out = os.path.join(scratch, "out")
        size = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
        extra = ["--pcm"] if args.kind == "ima" else []
        tools = [("", args.tool)] + ([("before", args.before)] if args.before else [])
        cmd = lambda tool, j: [tool, "convert", "-q", "--to", "wav", *extra,  # noqa: E731
                               "--out-dir", out, "-j", str(j), folder]
        results = {(label, j): [] for label, _ in tools for j in jobs}
        load = os.getloadavg()
        for _ in range(args.runs):
            for j in jobs:
                for label, tool in tools:
                    results[label, j].append(run_once(cmd(tool, j), out))
        calls = {(label, j): mm_calls(cmd(tool, j), out) for label, tool in tools
                 for j in jobs} if args.strace else {}
        load_end = os.getloadavg()

        print(f"{args.files} files ({args.kind}, {size / 1e6:.0f} MB), median of {args.runs}; "
              f"{os.cpu_count()} cores, load average {load[0]:.1f} at the start, "
              f"{load_end[0]:.1f} at the end")
        head = "| build | -j | wall s | files/s | speed-up | minor faults | peak RSS MB |"
        rule = "|---|---|---|---|---|---|---|"
        if args.strace:
            head += " mmap | munmap | madvise | mprotect |"
            rule += "---|---|---|---|"
        print(head)
        print(rule)
        for label, _ in tools:
            base = statistics.median(r[0] for r in results[label, jobs[0]])
            for j in jobs:
                runs = results[label, j]
                wall = statistics.median(r[0] for r in runs)
                faults = statistics.median(r[1] for r in runs)
                rss = statistics.median(r[2] for r in runs) / 1024
                row = (f"| {label or 'this'} | {j} | {wall:.3f} | {args.files / wall:.0f} | "
                       f"{base / wall:.2f} | {faults:.0f} | {rss:.1f} |")
                if args.strace:
                    row += "".join(f" {calls[label, j].get(k, 0)} |"
                                   for k in ("mmap", "munmap", "madvise", "mprotect"))
                print(row, flush=True)


if __name__ == "__main__":
    main()
