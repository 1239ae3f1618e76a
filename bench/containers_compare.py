#!/usr/bin/python3
"""Whole-process conversions to WAVE of each container TAVFORMATS reads.

Ten minutes of 16-bit stereo 44.1 kHz (sox's sweep) as .au, CAF, RIFX, RF64,
FLAC and SD2 (written by sndfile-convert, RIFX by sox), and HCOM as it is:
mono 22050 Hz 8-bit, by sox. Each case times, side by side in every run,
`tavsound convert` of the container to WAVE, `tavsound convert` of the same
samples as WAVE (16-bit stereo, or 8-bit mono 22050 Hz beside HCOM) and the
peer converting the container to 16-bit WAVE (sndfile-convert; sox for HCOM,
which libsndfile does not read). Medians of the wall times; "per sample" is
the container's time over WAVE's for the same samples (1.00: as fast). Every
output's sample bytes are checked against the peer's.

usage: bench/containers_compare.py [--tool build/release/bin/tavsound] [--runs 7]
                                   [--minutes 10] [--keep DIR] [--only NAME]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import run_timed  # noqa: E402


def sh(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def samples(path):
    """The decoded sample bytes of a WAVE output, as sox reads them."""
    return subprocess.run(["sox", "-V1", path, "-t", "s16", "-"], check=True,
                          stdout=subprocess.PIPE).stdout


def make_sources(work, minutes):
    seconds = str(minutes * 60)
    wav = os.path.join(work, "stereo.wav")
    if not os.path.exists(wav):
        sh(["sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", seconds,
            "sine", "100-9000", "sine", "300-5000", "gain", "-3"])
    mono = os.path.join(work, "mono8.wav")
    if not os.path.exists(mono):
        sh(["sox", "-D", "-n", "-r", "22050", "-b", "8", "-c", "1", mono, "synth", seconds,
            "sine", "100-9000", "gain", "-3"])
    made = {}
    for name, ext, cmd in [
        ("au", "au", ["sndfile-convert", "-pcm16", wav]),
        ("CAF", "caf", ["sndfile-convert", "-pcm16", wav]),
        ("RIFX", "wav", ["sox", "-D", wav, "-B"]),
        ("RF64", "rf64", ["sndfile-convert", "-pcm16", wav]),
        ("FLAC", "flac", ["sndfile-convert", "-pcm16", wav]),
        ("SD2", "sd2", ["sndfile-convert", "-pcm16", wav]),
        ("HCOM", "hcom", ["sox", "-D", mono]),
    ]:
        path = os.path.join(work, f"in_{name.lower()}.{ext}")
        if not os.path.exists(path):
            sh(cmd + [path])
        made[name] = path
    return wav, mono, made


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", default="build/release/bin/tavsound")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--minutes", type=float, default=10)
    p.add_argument("--keep", help="make the sources there and reuse them")
    p.add_argument("--only", help="the cases whose name holds this text")
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        wav, mono, sources = make_sources(work, args.minutes)
        out_t, out_w, out_p = (os.path.join(scratch, n) for n in ("t.wav", "w.wav", "p.wav"))
        print("| container | tavsound s | WAVE s (same samples) | per sample vs WAVE | peer | "
              "peer s | vs peer | output |")
        print("|---|---|---|---|---|---|---|---|")
        for name, src in sources.items():
            if args.only and args.only.lower() not in name.lower():
                continue
            hcom = name == "HCOM"
            base = mono if hcom else wav
            peer = (["sox", "-D", src, "-b", "16", out_p] if hcom
                    else ["sndfile-convert", "-pcm16", src, out_p])
            t, w, q = [], [], []
            for _ in range(args.runs):
                t.append(run_timed([args.tool, "convert", "--to", "wav", src, out_t], out_t,
                                   False)[0])
                w.append(run_timed([args.tool, "convert", "--to", "wav", base, out_w], out_w,
                                   False)[0])
                q.append(run_timed(peer, out_p, False)[0])
            tt, tw, tq = (statistics.median(x) for x in (t, w, q))
            same = "same samples" if samples(out_t) == samples(out_p) else "DIFFERENT samples"
            print(f"| {name} | {tt:.3f} | {tw:.3f} | **{tt / tw:.2f}** | "
                  f"{'sox' if hcom else 'sndfile-convert'} | {tq:.3f} | {tt / tq:.2f} | {same} |",
                  flush=True)


if __name__ == "__main__":
    main()
