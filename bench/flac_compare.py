#!/usr/bin/env python3
"""FLAC decoding as whole processes: two builds of tavsound and the peers.

Ten minutes of stereo 44.1 kHz 16-bit FLAC (compare.py's source, encoded by
the flac tool at its default level) decoded to 16-bit WAVE by the build
before, the build after, the build after with TAVSOUND_DECODE_THREADS=1, sox,
sndfile-convert, ffmpeg, sfconvert and `flac -d`, in turn in every round (so
that all see the same machine state), each set of CPUs given held by taskset.
Prints the medians, each over the build after's, and the builds' peak RSS (GNU
time) as rows of bench/README.md's table. Every output's samples are checked
against `flac -d`'s.

usage: bench/flac_compare.py --before OLD/bin/tavsound [--after build/release/bin/tavsound]
                             [--runs 9] [--minutes 10] [--cpus 0-15 0,1] [--keep DIR]
"""
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402


def main():
    parser = compare.ab_parser("make the source in DIR and keep it (reused if there)")
    parser.add_argument("--cpus", nargs="+", default=["0-%d" % (os.cpu_count() - 1), "0,1"],
                        help="CPU sets (taskset -c), one table row block each")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        flac = os.path.join(work, "s16.flac")
        if not os.path.exists(flac):
            src, _ = compare.make_sources(work, args.minutes)
            compare.subprocess.run(["flac", "-s", "-f", "-o", flac, src], check=True,
                                   stderr=compare.subprocess.DEVNULL)
        out = os.path.join(scratch, "out.wav")
        oracle = os.path.join(scratch, "flac-d.wav")
        compare.subprocess.run(["flac", "-s", "-f", "-d", "-o", oracle, flac], check=True)
        want = compare.wave_samples(oracle)
        ours = lambda tool: lambda i, o: [tool, "convert", "-q", "--pcm", i, o]  # noqa: E731
        procs = {
            "before": (ours(args.before), None),
            "after": (ours(args.after), None),
            "after, one thread": (ours(args.after), {"TAVSOUND_DECODE_THREADS": "1"}),
            "sox": (compare.sox("-e", "signed-integer", "-b", "16"), None),
            "sndfile-convert": (compare.sndfile("-pcm16"), None),
            "ffmpeg": (compare.ffmpeg("pcm_s16le"), None),
            "sfconvert": (compare.sfconvert("format", "wave", "integer", "16", "2scomp"), None),
            "flac -d": (lambda i, o: ["flac", "-s", "-f", "-d", "-o", o, i], None),
        }
        print("| CPUs | " + " | ".join(procs) + " | peak MB before / after |")
        print("|---|" + "---|" * len(procs) + "---|")
        for cpus in args.cpus:
            compare.PREFIX[:] = ["taskset", "-c", cpus]
            runs = {k: [] for k in procs}
            peaks = {"before": [], "after": []}
            for _ in range(args.runs):
                for key, (cmd, env) in procs.items():
                    t, kib = compare.run_timed_env(cmd(flac, out), out, env)
                    runs[key].append(t)
                    if key in peaks:
                        peaks[key].append(kib / 1024)
                    if compare.wave_samples(out) != want:
                        sys.exit(f"{key}: samples differ from flac -d's")
            m = {k: statistics.median(v) for k, v in runs.items()}
            cells = " | ".join(f"{m[k]:.3f} ({m[k] / m['after']:.2f}x)" for k in procs)
            print(f"| {cpus} | {cells} | {max(peaks['before']):.1f} / {max(peaks['after']):.1f} |",
                  flush=True)


if __name__ == "__main__":
    main()
