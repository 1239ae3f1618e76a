#!/usr/bin/env python3
"""Whole-process comparison of `tavsound convert` with sndfile-convert (and cp).

Generates ten minutes of stereo 44.1 kHz audio, makes IMA ADPCM WAVE, IMA4
AIFC and 16-bit AIFF copies of it, then times the conversions to PCM WAVE in
alternation (so both tools see the same machine state) and prints the ratios.
Peak memory (max RSS) is reported beside the times.

usage: bench/compare.py [--tool build/release/bin/tavsound] [--runs 7] [--minutes 10]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(cmd):
    """Wall time and peak memory (KiB) of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss


def make_sources(workdir, minutes):
    src = os.path.join(workdir, "source.wav")
    seconds = str(minutes * 60)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", seconds,
                    "sine", "220-880", "sine", "330-990", "vol", "0.5"], check=True)
    files = {}
    files["ima-adpcm.wav"] = os.path.join(workdir, "ima-adpcm.wav")
    subprocess.run(["sndfile-convert", "-ima-adpcm", src, files["ima-adpcm.wav"]], check=True,
                   stdout=subprocess.DEVNULL)
    files["ima4.aifc"] = os.path.join(workdir, "ima4.aifc")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-c:a", "adpcm_ima_qt",
                    files["ima4.aifc"]], check=True)
    files["pcm16.aiff"] = os.path.join(workdir, "pcm16.aiff")
    subprocess.run(["sox", src, files["pcm16.aiff"]], check=True)
    return src, files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "release", "bin",
                                                       "tavsound"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--minutes", type=int, default=10)
    args = parser.parse_args()
    for prog in ("sox", "ffmpeg", "sndfile-convert"):
        if shutil.which(prog) is None:
            sys.exit(f"{prog} is needed")

    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as workdir:
        src, files = make_sources(workdir, args.minutes)
        out_a = os.path.join(workdir, "out-a.wav")
        out_b = os.path.join(workdir, "out-b.wav")
        cases = [
            ("IMA ADPCM WAVE -> WAVE", files["ima-adpcm.wav"], ["--pcm"]),
            ("IMA4 AIFC -> WAVE", files["ima4.aifc"], ["--pcm"]),
            ("16-bit AIFF -> WAVE", files["pcm16.aiff"], []),
        ]
        print(f"{'case':26} {'tavsound s':>11} {'sndfile s':>10} {'ratio':>6} "
              f"{'cp s':>7} {'vs cp':>6} {'tav MB':>7} {'snd MB':>7}")
        for name, path, extra in cases:
            tav, snd, cp = [], [], []
            tav_rss = snd_rss = 0
            for _ in range(args.runs):
                t, r = run_timed([args.tool, "convert", *extra, path, out_a])
                tav.append(t)
                tav_rss = max(tav_rss, r)
                t, r = run_timed(["sndfile-convert", "-pcm16", path, out_b])
                snd.append(t)
                snd_rss = max(snd_rss, r)
                t, _ = run_timed(["cp", src, out_b])
                cp.append(t)
            mt, ms, mc = statistics.median(tav), statistics.median(snd), statistics.median(cp)
            print(f"{name:26} {mt:11.3f} {ms:10.3f} {mt / ms:6.2f} {mc:7.3f} {mt / mc:6.2f} "
                  f"{tav_rss / 1024:7.1f} {snd_rss / 1024:7.1f}")


if __name__ == "__main__":
    main()
