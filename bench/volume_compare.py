#!/usr/bin/env python3
"""A collection on a disk image against the same sounds as files, as whole processes.

Builds an HFS volume of about 650 MB with hfsutils (300 stereo 44.1 kHz WAVEs of 12 s in six
folders), then times `tavsound list IMAGE`, `tavsound convert --out-dir` of the image, and the
same conversion of the 300 files in a folder, each the median of --runs, with peak memory.
Then a Sound Designer II file of 30 minutes (libsndfile's, 318 MB in its data fork) converted from
its folder and from a disk image of its own, for the peak memory of reading a large data fork.

hcopy writes the image in small pieces, so a fresh image sits in the page cache in 4 KB pages
while the copied files sit in large ones, and reading 4 KB pages costs more. Unless --as-built,
the image and the files are dropped from the page cache and read once, front to back, before
timing, so both are cached alike (as an image copied or downloaded would be). --cold drops them
before every run instead.
"""
import argparse
import binascii
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd, env=None, out=subprocess.DEVNULL):
    subprocess.run(cmd, check=True, env=env, stdout=out, stderr=subprocess.DEVNULL)


def drop_from_cache(paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def read_through(paths):
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass


def write_macbinary(path, name, data_path, resource):
    """A MacBinary II file of type Sd2f holding the file at data_path and resource as its forks."""
    size = os.path.getsize(data_path)
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:73] = b"Sd2fSd2a"
    h[83:87] = size.to_bytes(4, "big")
    h[87:91] = len(resource).to_bytes(4, "big")
    h[122] = h[123] = 129
    h[124:126] = binascii.crc_hqx(bytes(h[:124]), 0).to_bytes(2, "big")
    with open(path, "wb") as out, open(data_path, "rb") as data:
        out.write(h)
        shutil.copyfileobj(data, out, 1 << 20)
        out.write(bytes(-size % 128) + resource + bytes(-len(resource) % 128))


def timed(cmd, runs, before=None):
    times, peaks = [], []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - start)
        peaks.append(int(proc.stderr.strip().splitlines()[-1]))
    return statistics.median(times), max(peaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", default="build/release/bin/tavsound")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="make the image and files here and keep them")
    parser.add_argument("--as-built", action="store_true",
                        help="time the image as hcopy left it in the page cache")
    parser.add_argument("--cold", action="store_true",
                        help="drop the image and the files from the page cache before every run")
    args = parser.parse_args()
    for need in ("hformat", "hcopy", "sox", "sndfile-convert"):
        if shutil.which(need) is None:
            sys.exit(f"needs {need}")
    work = args.keep or tempfile.mkdtemp(prefix="tavsound-volume-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, HOME=work)  # hfsutils keeps its current volume in $HOME
    image = os.path.join(work, "library.img")
    files = os.path.join(work, "files")
    tone = os.path.join(work, "tone.wav")
    if not os.path.exists(image):
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "12", "sine", "440"])
        with open(image, "wb") as f:
            f.truncate(650 * 1024 * 1024)
        run(["hformat", "-l", "Sample CD", image], env)
        run(["hmount", image], env)
        os.makedirs(files, exist_ok=True)
        for d in range(1, 7):
            run(["hmkdir", f":Kit {d}"], env)
            for i in range(1, 51):
                run(["hcopy", "-r", tone, f":Kit {d}:Tone {i}.wav"], env)
                shutil.copy(tone, os.path.join(files, f"kit{d}_tone{i}.wav"))
        run(["humount"], env)
    out = os.path.join(work, "out")
    sources = [image] + sorted(os.path.join(files, name) for name in os.listdir(files))
    if not args.as_built:
        drop_from_cache(sources)
        if not args.cold:
            read_through(sources)

    def clean():
        shutil.rmtree(out, ignore_errors=True)
        if args.cold:
            drop_from_cache(sources)

    size = os.path.getsize(image) / 1e6
    frames = 300 * 12 * 44100
    print(f"image {size:.0f} MB, 300 sounds, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    state = "cold" if args.cold else "as built" if args.as_built else "cached alike"
    print(f"page cache: {state}")
    t, m = timed([args.tool, "list", image], args.runs, clean if args.cold else None)
    print(f"list IMAGE                  {t:7.3f} s  {m / 1024:7.1f} MB")
    for label, source in (("convert IMAGE", image), ("convert FOLDER", files)):
        t, m = timed([args.tool, "convert", "--to", "aiff", "-q", "-R", "--out-dir", out, source],
                     args.runs, clean)
        print(f"{label:<27} {t:7.3f} s  {m / 1024:7.1f} MB  {frames / t / 1e6:6.1f} M frames/s")
    sd2_lines(args, work, env)
    if not args.keep:
        shutil.rmtree(work)


def sd2_lines(args, work, env):
    folder = os.path.join(work, "sd2")
    sd2 = os.path.join(folder, "take.sd2")
    image = os.path.join(work, "take.img")
    minutes = 30
    if not os.path.exists(image):
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(work, "take.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", str(minutes * 60),
             "sine", "440", "sine", "1234"])
        run(["sndfile-convert", "-pcm16", source, sd2])
        os.remove(source)
        with open(os.path.join(folder, "._take.sd2"), "rb") as f:
            resource = f.read()
        binary = os.path.join(work, "take.bin")
        write_macbinary(binary, b"Take", sd2, resource)
        with open(image, "wb") as f:
            f.truncate(os.path.getsize(sd2) + 32 * 1024 * 1024)
        run(["hformat", "-l", "Takes", image], env)
        run(["hcopy", "-m", binary, ":"], env)
        run(["humount"], env)
        os.remove(binary)
    out = os.path.join(work, "take.aiff")
    sources = [sd2, image]
    if not args.as_built:
        drop_from_cache(sources)
        if not args.cold:
            read_through(sources)
    frames = minutes * 60 * 44100
    print(f"Sound Designer II, {os.path.getsize(sd2) / 1e6:.0f} MB data fork")
    for label, source in (("convert SD2 FILE", [sd2]),
                          ("convert SD2 on IMAGE", ["--path", "Take", image])):
        t, m = timed([args.tool, "convert", "--to", "aiff", "-q"] + source + [out], args.runs,
                     (lambda: drop_from_cache(sources)) if args.cold else None)
        print(f"{label:<27} {t:7.3f} s  {m / 1024:7.1f} MB  {frames / t / 1e6:6.1f} M frames/s")


if __name__ == "__main__":
    main()
