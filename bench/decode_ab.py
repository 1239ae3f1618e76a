#!/usr/bin/env python3
"""Two builds of tavsound side by side on the decoders, as whole processes.

Ten minutes of stereo 44.1 kHz as IMA ADPCM WAVE, IMA4 AIFC (the sources of
bench/compare.py), MACE 3:1 and 6:1 AIFC (those of bench/codecs_compare.py), MS
ADPCM (sndfile-convert), µ-law and A-law WAVE (sox), as compare.py --set table
makes them (so --keep takes its directory), each decoded to 16-bit WAVE by the build before, the build after, the build
after with TAVSOUND_DECODE_THREADS=1, and `cp` of the 16-bit source (as many
bytes as the output) in turn, so that all see the same machine state. Prints
medians, each over cp's, and the peak RSS of both builds (GNU time) as rows of
bench/README.md's table; checks that both builds wrote the same bytes.

usage: bench/decode_ab.py --before OLD/bin/tavsound [--after build/release/bin/tavsound]
                          [--runs 9] [--minutes 10] [--cpu LIST] [--keep DIR]
"""
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
from codecs_compare import mace_aifc  # noqa: E402


def main():
    parser = compare.ab_parser("make the sources in DIR and keep them (reused if there)")
    parser.add_argument("--cpu", help="run every timed process on these CPUs (taskset -c)")
    args = parser.parse_args()
    if args.cpu:
        compare.PREFIX[:] = ["taskset", "-c", args.cpu]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        p = lambda name: os.path.join(work, name)  # noqa: E731
        if not all(os.path.exists(p(n)) for n in ("source.wav", "ima-adpcm.wav", "ima4.aifc")):
            compare.make_sources(work, args.minutes)
        for name, kind, packet in (("mace3.aifc", b"MAC3", 2), ("mace6.aifc", b"MAC6", 1)):
            if not os.path.exists(p(name)):
                mace_aifc(p(name), kind, packet, args.minutes * 60)
        for name, cmd in (("msadpcm.wav", ["sndfile-convert", "-ms-adpcm"]),
                          ("ulaw.wav", ["sox", "-e", "u-law"]), ("alaw.wav", ["sox", "-e", "a-law"])):
            if not os.path.exists(p(name)):
                if cmd[0] == "sox":
                    subprocess.run([cmd[0], p("source.wav"), *cmd[1:], p(name)], check=True)
                else:
                    subprocess.run([*cmd, p("source.wav"), p(name)], check=True,
                                   stdout=subprocess.DEVNULL)
        out = os.path.join(scratch, "out.wav")
        kept = os.path.join(scratch, "before.wav")
        one = dict(os.environ, TAVSOUND_DECODE_THREADS="1")
        print("| case | before | after | after, one thread | cp s | peak MB before / after |")
        print("|---|---|---|---|---|---|")
        for label, file in (("IMA ADPCM", "ima-adpcm.wav"), ("IMA4", "ima4.aifc"),
                            ("MACE 3:1", "mace3.aifc"), ("MACE 6:1", "mace6.aifc"),
                            ("MS ADPCM", "msadpcm.wav"), ("µ-law", "ulaw.wav"),
                            ("A-law", "alaw.wav")):
            runs = {"before": [], "after": [], "one": [], "cp": []}
            peaks = {"before": [], "after": []}
            for _ in range(args.runs):
                for key, tool, env in (("before", args.before, None), ("after", args.after, None),
                                       ("one", args.after, one)):
                    cmd = [tool, "convert", "-q", "--to", "wav", "--pcm", p(file), out]
                    t, kib = compare.run_timed_env(cmd, out, env)
                    runs[key].append(t)
                    if key in peaks:
                        peaks[key].append(kib / 1024)
                    if key == "before":
                        os.replace(out, kept)
                    elif not filecmp.cmp(out, kept, shallow=False):
                        sys.exit(f"{label}: the builds wrote different outputs")
                runs["cp"].append(compare.run_timed(["cp", p("source.wav"), out], out, False)[0])
            m = {k: statistics.median(v) for k, v in runs.items()}
            cells = " | ".join(f"{m[k]:.3f} ({m[k] / m['cp']:.2f}x)" for k in ("before", "after", "one"))
            print(f"| {label} | {cells} | {m['cp']:.3f} | "
                  f"{max(peaks['before']):.1f} / {max(peaks['after']):.1f} |", flush=True)


if __name__ == "__main__":
    main()
