#!/usr/bin/env python3
"""Whole-process timing of the TAVCODECS decoders against the peers.

Ten minutes of stereo 44.1 kHz in each encoding, decoded to 16-bit (32-bit
for float) PCM WAVE by `tavsound convert --pcm` and by the peers that decode
it: ffmpeg for MACE 3:1 and 6:1 (AIFC around pseudo-random bytes: any bytes
are MACE), sndfile-convert and ffmpeg for MS ADPCM (made by sndfile-convert).
µ-law, A-law and float are timed against tavsound's own conversion of plain
PCM with the same output size (16-bit AIFF, and 32-bit AIFF for float).
Medians of alternating runs, as bench/compare.py times them; outputs are
checked against the peers' (MS ADPCM: libsndfile's, which decodes every
block whole, so the common part). The MACE cases also run `cp` of the 16-bit
source, a file of as many bytes as the decoded output.

usage: bench/codecs_compare.py [--tool build/release/bin/tavsound] [--runs 5] [--minutes 10]
                               [--only TEXT] [--cpu LIST]
"""
import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
from compare import check_same, run_timed  # noqa: E402


def extended(rate):
    exponent = rate.bit_length() - 1
    return struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))


def mace_aifc(path, kind, packet, seconds):
    channels, rate = 2, 44100
    packets = rate * seconds // 6
    rng = random.Random(6)
    data = rng.randbytes(packets * packet * channels)
    name = b"MACE 3-to-1" if kind == b"MAC3" else b"MACE 6-to-1"
    comm = struct.pack(">hIh", channels, packets, 8) + extended(rate) + kind + bytes([len(name)]) + name
    comm += b"" if len(name) % 2 else b"\0"
    chunks = (b"FVER" + struct.pack(">II", 4, 0xA2805140) + b"COMM" + struct.pack(">I", len(comm)) +
              comm + b"SSND" + struct.pack(">III", len(data) + 8, 0, 0) + data)
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFC" + chunks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "bin",
                                                       "tavsound"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--only", default="", help="only the cases whose name has TEXT")
    parser.add_argument("--cpu", help="run every timed process on these CPUs (taskset -c)")
    args = parser.parse_args()
    if args.cpu:
        compare.PREFIX[:] = ["taskset", "-c", args.cpu]
    seconds = args.minutes * 60
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as w:
        p = lambda name: os.path.join(w, name)  # noqa: E731
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p("src.wav"), "synth",
                        str(seconds), "sine", "220-880", "pinknoise", "vol", "0.5"], check=True)
        mace_aifc(p("mace3.aifc"), b"MAC3", 2, seconds)
        mace_aifc(p("mace6.aifc"), b"MAC6", 1, seconds)
        subprocess.run(["sndfile-convert", "-ms-adpcm", p("src.wav"), p("msadpcm.wav")], check=True)
        for enc, name in (("mu-law", "ulaw.wav"), ("a-law", "alaw.wav")):
            subprocess.run(["sox", p("src.wav"), "-e", enc, p(name)], check=True)
        subprocess.run(["sox", p("src.wav"), "-e", "floating-point", "-b", "32", p("float.wav")],
                       check=True)
        subprocess.run(["sox", p("src.wav"), p("pcm16.aiff")], check=True)
        subprocess.run(["sox", p("src.wav"), "-b", "32", p("pcm32.aiff")], check=True)

        def ffmpeg(fmt):
            return lambda src, out: ["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-c:a",
                                     fmt, out]

        def sndfile(src, out):
            return ["sndfile-convert", "-pcm16", src, out]

        def copy(src, out):
            return ["cp", p("src.wav"), out]

        def tavsound(src, out):
            return [args.tool, "convert", "-q", "--to", "wav", "--pcm", src, out]

        cases = [
            ("MACE 3:1 AIFC", "mace3.aifc", [("ffmpeg", ffmpeg("pcm_s16le")), ("cp", copy)]),
            ("MACE 6:1 AIFC", "mace6.aifc", [("ffmpeg", ffmpeg("pcm_s16le")), ("cp", copy)]),
            ("MS ADPCM WAVE", "msadpcm.wav", [("sndfile", sndfile), ("ffmpeg", ffmpeg("pcm_s16le"))]),
            ("u-law WAVE", "ulaw.wav", [("tav 16-bit AIFF", lambda s, o: tavsound(p("pcm16.aiff"), o))]),
            ("A-law WAVE", "alaw.wav", [("tav 16-bit AIFF", lambda s, o: tavsound(p("pcm16.aiff"), o))]),
            ("float WAVE", "float.wav", [("tav 32-bit AIFF", lambda s, o: tavsound(p("pcm32.aiff"), o))]),
        ]
        print(f"{args.minutes} min of stereo 44.1 kHz, median of {args.runs} runs")
        print(f"{'case':16} {'tavsound s':>10} {'other':>16} {'other s':>8} {'ratio':>6}  output")
        for name, file, others in cases:
            if args.only not in name:
                continue
            src = p(file)
            times = {"tavsound": []}
            for label, _ in others:
                times[label] = []
            for _ in range(args.runs):
                t, _ = run_timed(tavsound(src, p("out-tav.wav")), p("out-tav.wav"), False)
                times["tavsound"].append(t)
                for label, cmd in others:
                    t, _ = run_timed(cmd(src, p("out-peer.wav")), p("out-peer.wav"), False)
                    times[label].append(t)
            mt = statistics.median(times["tavsound"])
            for label, cmd in others:
                mo = statistics.median(times[label])
                subprocess.run(cmd(src, p("out-peer.wav")), check=True)
                same = check_same(name, p("out-tav.wav"), p("out-peer.wav")) \
                    if label not in ("cp",) and not label.startswith("tav") else "-"
                print(f"{name:16} {mt:10.3f} {label:>16} {mo:8.3f} {mt / mo:6.2f}  {same}",
                      flush=True)


if __name__ == "__main__":
    main()
