#!/usr/bin/env python3
"""IMA ADPCM encoders side by side: quality and time, whole processes.

Makes two sources: music (a 20 Hz-3.5 kHz exponential sine sweep mixed with
pink noise, 44.1 kHz stereo, sox; plain encoders reach about 30 dB on it) and speech (espeak-ng, resampled by sox to
22.05 kHz mono). Encodes each to IMA ADPCM WAVE and to IMA4 AIFC with:
`tavsound convert -e ima-adpcm` (the search) and with `--fast`, `ffmpeg -c:a
adpcm_ima_wav|adpcm_ima_qt` plain and with `-trellis 8`, `sndfile-convert
-ima-adpcm` and (WAVE) `sox -e ima-adpcm`. Every output is decoded by
libsndfile (`sndfile-convert -pcm16`) and compared with the source: SNR over
the source's frames. Times are the median wall and CPU (user + system) time
of --runs runs.

usage: bench/ima_compare.py [--tool build/release/bin/tavsound] [--runs 3]
                            [--seconds 30] [--keep DIR] [--quick]
--quick leaves out ffmpeg's -trellis 8 (about a minute per run on the music).
"""
import argparse
import array
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SPEECH = ("Users who make sounds for an old host or a game need to choose their encoding. "
          "The quick brown fox jumps over the lazy dog, and the five boxing wizards jump "
          "quickly. Pack my box with five dozen liquor jugs.")


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(cmd):
    """Wall and CPU seconds of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}: {proc.stderr.read().decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime


def samples(path):
    """The 16-bit samples of a PCM WAVE file (its data chunk)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if data[pos:pos + 4] == b"data":
            a = array.array("h")
            a.frombytes(data[pos + 8:pos + 8 + size - size % 2])
            return a
        pos += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def snr(source, decoded_path, work):
    pcm = os.path.join(work, "decoded.wav")
    run(["sndfile-convert", "-pcm16", decoded_path, pcm])
    y = samples(pcm)
    n = len(source)
    if len(y) < n:
        sys.exit(f"{decoded_path}: decodes to {len(y)} samples, the source has {n}")
    signal = error = 0
    for a, b in zip(source, y):
        signal += a * a
        error += (a - b) * (a - b)
    return 10 * math.log10(signal / error) if error else float("inf")


def make_sources(work, seconds):
    music = os.path.join(work, "music.wav")
    speech = os.path.join(work, "speech.wav")
    if not os.path.exists(music):
        sweep, pink = os.path.join(work, "sweep.wav"), os.path.join(work, "pink.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", sweep, "synth", str(seconds),
             "sine", "20:3500", "gain", "-6"])
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", pink, "synth", str(seconds),
             "pinknoise", "gain", "-12"])
        run(["sox", "-m", sweep, pink, music])
    if not os.path.exists(speech):
        raw = os.path.join(work, "espeak.wav")
        run(["espeak-ng", "-w", raw, SPEECH])
        run(["sox", raw, "-r", "22050", "-c", "1", "-b", "16", speech])
    return [("music", music), ("speech", speech)]


def encoders(tool, quick):
    wave = [
        ("tavsound (search)", lambda i, o: [tool, "convert", "-e", "ima-adpcm", i, o]),
        ("tavsound --fast", lambda i, o: [tool, "convert", "-e", "ima-adpcm", "--fast", i, o]),
        ("ffmpeg", lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-c:a", "adpcm_ima_wav",
                                 o]),
        ("ffmpeg -trellis 8", lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-c:a",
                                            "adpcm_ima_wav", "-trellis", "8", o]),
        ("sndfile-convert", lambda i, o: ["sndfile-convert", "-ima-adpcm", i, o]),
        ("sox", lambda i, o: ["sox", i, "-e", "ima-adpcm", o]),
    ]
    aifc = [
        ("tavsound (search)", lambda i, o: [tool, "convert", "-e", "ima-adpcm", i, o]),
        ("tavsound --fast", lambda i, o: [tool, "convert", "-e", "ima-adpcm", "--fast", i, o]),
        ("ffmpeg", lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-c:a", "adpcm_ima_qt",
                                 "-f", "aiff", o]),
        ("ffmpeg -trellis 8", lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-c:a",
                                            "adpcm_ima_qt", "-trellis", "8", "-f", "aiff", o]),
        ("sndfile-convert", lambda i, o: ["sndfile-convert", "-ima-adpcm", i, o]),
    ]
    if quick:
        wave = [e for e in wave if "trellis" not in e[0]]
        aifc = [e for e in aifc if "trellis" not in e[0]]
    return [("WAVE", ".wav", wave), ("AIFC", ".aifc", aifc)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/release/bin/tavsound")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--keep")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    for need in ("sox", "ffmpeg", "sndfile-convert", "espeak-ng"):
        if shutil.which(need) is None:
            sys.exit(f"needs {need}")
    work = args.keep or tempfile.mkdtemp(prefix="ima-compare-")
    os.makedirs(work, exist_ok=True)
    tool = os.path.abspath(args.tool)
    print(f"{'source':7} {'container':9} {'encoder':20} {'SNR dB':>7} {'wall s':>8} {'cpu s':>8}")
    for name, source in make_sources(work, args.seconds):
        reference = samples(source)
        for container, ext, rows in encoders(tool, args.quick):
            for label, command in rows:
                out = os.path.join(work, f"out{ext}")
                times = [timed(command(source, out)) for _ in range(args.runs)]
                wall = statistics.median(t[0] for t in times)
                cpu = statistics.median(t[1] for t in times)
                print(f"{name:7} {container:9} {label:20} {snr(reference, out, work):7.2f} "
                      f"{wall:8.3f} {cpu:8.3f}", flush=True)
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
