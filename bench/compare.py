#!/usr/bin/env python3
"""Whole-process comparison of `tavsound convert` with sndfile-convert (and cp).

Generates ten minutes of stereo 44.1 kHz audio, makes IMA ADPCM WAVE, IMA4
AIFC and 16-bit AIFF copies of it, then times the conversions to PCM WAVE in
alternation (so all tools see the same machine state) and prints the medians
and their ratios. Peak memory (max RSS, through GNU time) stands beside the
times. Before every timed run the output is removed and the page cache's dirty
data written back (untimed), so no run pays for the write-back or the
truncation of another's output; --overwrite keeps the previous outputs in
place instead. Each tool's output is checked against sndfile-convert's.

usage: bench/compare.py [--tool build/release/bin/tavsound] [--runs 7] [--minutes 10]
                        [--overwrite] [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def run_timed(cmd, output, overwrite):
    """Wall time (s) and peak memory (KiB) of one process writing output.

    The memory comes from GNU time: the rusage of a child of this script
    would start from this interpreter's own peak (the fork's memory counts
    before the exec)."""
    if not overwrite and os.path.exists(output):
        os.remove(output)
    os.sync()
    with tempfile.NamedTemporaryFile("r") as rss:
        full = [GNU_TIME, "-f", "%M", "-o", rss.name, *cmd]
        start = time.perf_counter()
        proc = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(cmd)}\n{proc.stderr.decode(errors='replace')}")
        kib = int(rss.read().split()[-1])
    return elapsed, kib


def fix_fact(path):
    """Sets the "fact" frame count of an IMA ADPCM WAVE to what its blocks hold.

    sndfile-convert writes half the frame count there for stereo; a reader
    that trusts "fact" further than the last block would decode half the
    file, and the comparison would not be of the same work."""
    with open(path, "r+b") as f:
        data = f.read()
        pos, fact_at, align, per_block, data_size = 12, None, 0, 0, 0
        while pos + 8 <= len(data):
            tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            body = pos + 8
            if tag == b"fmt ":
                align = struct.unpack_from("<H", data, body + 12)[0]
                per_block = struct.unpack_from("<H", data, body + 18)[0]
            elif tag == b"fact":
                fact_at = body
            elif tag == b"data":
                data_size = size
            pos = body + size + (size & 1)
        if fact_at is None or align == 0:
            sys.exit(f"{path}: no fact or fmt chunk")
        f.seek(fact_at)
        f.write(struct.pack("<I", data_size // align * per_block))


def make_sources(workdir, minutes):
    src = os.path.join(workdir, "source.wav")
    seconds = str(minutes * 60)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", seconds,
                    "sine", "220-880", "sine", "330-990", "vol", "0.5"], check=True)
    files = {}
    files["ima-adpcm.wav"] = os.path.join(workdir, "ima-adpcm.wav")
    subprocess.run(["sndfile-convert", "-ima-adpcm", src, files["ima-adpcm.wav"]], check=True,
                   stdout=subprocess.DEVNULL)
    fix_fact(files["ima-adpcm.wav"])
    files["ima4.aifc"] = os.path.join(workdir, "ima4.aifc")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-c:a", "adpcm_ima_qt",
                    files["ima4.aifc"]], check=True)
    files["pcm16.aiff"] = os.path.join(workdir, "pcm16.aiff")
    subprocess.run(["sox", src, files["pcm16.aiff"]], check=True)
    return src, files


def wave_samples(path):
    """The bytes of the "data" chunk of a WAVE file."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if tag == b"data":
            return data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return b""


def check_same(name, ours, theirs):
    a, b = wave_samples(ours), wave_samples(theirs)
    if a == b:
        return "same samples"
    if len(a) != len(b):
        # Decoders may differ in the frames of a last partial block.
        common = min(len(a), len(b))
        same = a[:common] == b[:common]
        return (f"{len(a)} vs {len(b)} bytes of samples, the common part "
                f"{'is the same' if same else 'DIFFERS'}")
    return "SAMPLES DIFFER"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "bin",
                                                       "tavsound"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--overwrite", action="store_true",
                        help="leave each tool's previous output in place")
    parser.add_argument("--keep", help="make the sources in DIR and keep them (reused if there)")
    args = parser.parse_args()
    for prog in ("sox", "ffmpeg", "sndfile-convert", GNU_TIME):
        if shutil.which(prog) is None:
            sys.exit(f"{prog} is needed")
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"{args.tool}: no such tool (build the release preset, or give --tool)")

    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        workdir = args.keep or scratch
        os.makedirs(workdir, exist_ok=True)
        names = ("source.wav", "ima-adpcm.wav", "ima4.aifc", "pcm16.aiff")
        if args.keep and all(os.path.exists(os.path.join(workdir, n)) for n in names):
            src = os.path.join(workdir, "source.wav")
            files = {n: os.path.join(workdir, n) for n in names[1:]}
        else:
            src, files = make_sources(workdir, args.minutes)
        out_t = os.path.join(scratch, "out-tavsound.wav")
        out_s = os.path.join(scratch, "out-sndfile.wav")
        out_c = os.path.join(scratch, "out-cp.wav")
        cases = [
            ("IMA ADPCM WAVE -> WAVE", files["ima-adpcm.wav"], ["--pcm"]),
            ("IMA4 AIFC -> WAVE", files["ima4.aifc"], ["--pcm"]),
            ("16-bit AIFF -> WAVE", files["pcm16.aiff"], []),
        ]
        print(f"{os.path.getsize(src) / 1e6:.1f} MB of 16-bit PCM, median of {args.runs} runs, "
              f"{'outputs overwritten' if args.overwrite else 'fresh outputs'}")
        print(f"{'case':24} {'tavsound s':>10} {'sndfile s':>9} {'ratio':>6} {'cp s':>6} "
              f"{'vs cp':>6} {'tav MB':>7} {'snd MB':>7} {'cp MB':>6}  output")
        for name, path, extra in cases:
            tav, snd, cp = [], [], []
            tav_rss = snd_rss = cp_rss = 0
            for _ in range(args.runs):
                t, r = run_timed([args.tool, "convert", *extra, path, out_t], out_t,
                                 args.overwrite)
                tav.append(t)
                tav_rss = max(tav_rss, r)
                t, r = run_timed(["sndfile-convert", "-pcm16", path, out_s], out_s,
                                 args.overwrite)
                snd.append(t)
                snd_rss = max(snd_rss, r)
                t, r = run_timed(["cp", src, out_c], out_c, args.overwrite)
                cp.append(t)
                cp_rss = max(cp_rss, r)
            mt, ms, mc = statistics.median(tav), statistics.median(snd), statistics.median(cp)
            print(f"{name:24} {mt:10.3f} {ms:9.3f} {mt / ms:6.2f} {mc:6.3f} {mt / mc:6.2f} "
                  f"{tav_rss / 1024:7.1f} {snd_rss / 1024:7.1f} {cp_rss / 1024:6.1f}  "
                  f"{check_same(name, out_t, out_s)}", flush=True)


if __name__ == "__main__":
    main()
