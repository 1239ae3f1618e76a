#!/usr/bin/env python3
"""Two builds of tavsound side by side on the PCM jobs and the encoders.

The encoding and PCM cases of bench/compare.py (float32 to 16 bits with and
without dither, µ-law, A-law, float32, the PCM width and byte-order changes)
and 16-bit AIFF to WAVE, on the sources of `compare.py --set table`. Each run
times the build before, the build after and `cp` of as many bytes as the
build after writes, in turn, so that all see the same machine state. Prints
medians, each over cp's, and the peak RSS of both builds (GNU time) as rows
of bench/README.md's table; checks that both builds wrote the same bytes.

usage: bench/pcm_ab.py --before OLD/bin/tavsound [--after build/release/bin/tavsound]
                       [--runs 9] [--minutes 10] [--cpu LIST] [--keep DIR] [--only TEXT]
"""
import filecmp
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402


def main():
    parser = compare.ab_parser("make the sources in DIR and keep them (reused if there)")
    parser.add_argument("--cpu", help="run every timed process on these CPUs (taskset -c)")
    parser.add_argument("--only", help="the cases whose name holds TEXT")
    args = parser.parse_args()
    if args.cpu:
        compare.PREFIX[:] = ["taskset", "-c", args.cpu]
    cases = [("16-bit AIFF -> WAVE", "pcm16.aiff", [], "wav")]
    cases += [(name, source, extra, ext) for name, source, extra, ext, _ in compare.PCM_CASES]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        files = compare.table_sources(work, args.minutes)
        print("| job | before s (vs cp) | after s (vs cp) | cp s | peak MB before / after |")
        print("|---|---|---|---|---|")
        for name, source, extra, ext in cases:
            if args.only and args.only not in name:
                continue
            out = os.path.join(scratch, f"out.{ext}")
            kept = os.path.join(scratch, f"before.{ext}")
            cp_src, cp_out = os.path.join(scratch, "cp-source"), os.path.join(scratch, "cp-out")
            runs = {"before": [], "after": [], "cp": []}
            peaks = {"before": [], "after": []}
            for run in range(args.runs):
                for key, tool in (("before", args.before), ("after", args.after)):
                    t, kib = compare.run_timed([tool, "convert", "-q", *extra, files[source], out],
                                               out, False)
                    runs[key].append(t)
                    peaks[key].append(kib / 1024)
                    if key == "before":
                        os.replace(out, kept)
                    elif not filecmp.cmp(out, kept, shallow=False):
                        sys.exit(f"{name}: the builds wrote different outputs")
                if run == 0:
                    shutil.copyfile(out, cp_src)
                runs["cp"].append(compare.run_timed(["cp", cp_src, cp_out], cp_out, False)[0])
            m = {k: statistics.median(v) for k, v in runs.items()}
            cells = " | ".join(f"{m[k]:.3f} ({m[k] / m['cp']:.2f}x)" for k in ("before", "after"))
            print(f"| {name} | {cells} | {m['cp']:.3f} | "
                  f"{max(peaks['before']):.1f} / {max(peaks['after']):.1f} |", flush=True)
            for path in (out, kept, cp_src, cp_out):
                if os.path.exists(path):
                    os.remove(path)


if __name__ == "__main__":
    main()
