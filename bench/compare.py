#!/usr/bin/env python3
"""Whole-process comparison of `tavsound convert` with its peers (and cp).

Generates ten minutes of stereo 44.1 kHz audio and copies of it in the other
encodings and widths, then times two sets of conversions, every tool of a case
in alternation (so all see the same machine state), and prints the medians and
their ratios:

- decoding: IMA ADPCM WAVE, IMA4 AIFC and 16-bit AIFF to 16-bit WAVE against
  sndfile-convert and `cp` of the 16-bit source;
- encoding and PCM (`--set pcm`): float32 to 16 bits (with and without
  dither), 16 bits to µ-law, A-law and float32, PCM width and byte-order
  changes, against sox, sndfile-convert, ffmpeg and sfconvert (audiofile) and
  `cp` of as many bytes as tavsound's output.

Peak memory (max RSS, through GNU time) stands beside the times. Before every
timed run the output is removed and the page cache's dirty data written back
(untimed), so no run pays for the write-back or the truncation of another's
output; --overwrite keeps the previous outputs in place instead. Every output's
samples are compared: the decoding set's with sndfile-convert's, the encoding
set's with each peer's (the peers that gave the same bytes are listed).

usage: bench/compare.py [--tool build/release/bin/tavsound] [--runs 7] [--minutes 10]
                        [--set decode|pcm|all] [--only TEXT] [--cpu N]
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


PREFIX = []  # taskset, when --cpu is given


def run_timed(cmd, output, overwrite):
    """Wall time (s) and peak memory (KiB) of one process writing output.

    The memory comes from GNU time: the rusage of a child of this script
    would start from this interpreter's own peak (the fork's memory counts
    before the exec)."""
    if not overwrite and os.path.exists(output):
        os.remove(output)
    os.sync()
    with tempfile.NamedTemporaryFile("r") as rss:
        full = [GNU_TIME, "-f", "%M", "-o", rss.name, *PREFIX, *cmd]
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
    """The sample bytes of a WAVE ("data") or AIFF/AIFC ("SSND") file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"FORM":
        pos = 12
        while pos + 8 <= len(data):
            tag, size = data[pos:pos + 4], struct.unpack_from(">I", data, pos + 4)[0]
            if tag == b"SSND":
                offset = struct.unpack_from(">I", data, pos + 8)[0]
                return data[pos + 16 + offset:pos + 8 + size]
            pos += 8 + size + (size & 1)
        return b""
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


def make_pcm_sources(workdir, src):
    """float32 and 24-bit copies of the 16-bit sweep, and a 24-bit sweep."""
    files = {"s16.wav": src}
    files["f32.wav"] = os.path.join(workdir, "f32.wav")
    subprocess.run(["sox", src, "-e", "floating-point", "-b", "32", files["f32.wav"]], check=True)
    files["s24.wav"] = os.path.join(workdir, "s24.wav")
    seconds = str(os.path.getsize(src) // (44100 * 4))
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "24", files["s24.wav"], "synth",
                    seconds, "sine", "220-880", "sine", "330-990", "vol", "0.9"], check=True)
    files["s24.aiff"] = os.path.join(workdir, "s24.aiff")
    subprocess.run(["sox", files["s24.wav"], files["s24.aiff"]], check=True)
    return files


def ffmpeg(codec, fmt=None):
    extra = ["-f", fmt] if fmt else []
    return lambda i, o: ["ffmpeg", "-loglevel", "error", "-y", "-i", i, "-c:a", codec, *extra, o]


def sox(*opts):
    # -D: no dither, which sox adds by default when it narrows
    return lambda i, o: ["sox", "-D", i, *opts, o]


def sndfile(opt):
    return lambda i, o: ["sndfile-convert", opt, i, o]


def sfconvert(*keywords):
    return lambda i, o: ["sfconvert", i, o, *keywords]


# name, source, tavsound's options, output extension, {peer: command}
PCM_CASES = [
    ("float32 WAVE -> 16-bit", "f32.wav", ["-b", "16"], "wav",
     {"sox": sox("-b", "16"), "sndfile": sndfile("-pcm16"), "ffmpeg": ffmpeg("pcm_s16le"),
      "sfconvert": sfconvert("format", "wave", "integer", "16", "2scomp")}),
    ("float32 -> 16 --dither", "f32.wav", ["-b", "16", "--dither"], "wav", {}),
    ("16-bit -> u-law WAVE", "s16.wav", ["-e", "u-law"], "wav",
     {"sox": sox("-e", "u-law"), "sndfile": sndfile("-ulaw"), "ffmpeg": ffmpeg("pcm_mulaw"),
      "sfconvert": sfconvert("format", "wave", "compression", "ulaw")}),
    ("16-bit -> A-law WAVE", "s16.wav", ["-e", "a-law"], "wav",
     {"sox": sox("-e", "a-law"), "sndfile": sndfile("-alaw"), "ffmpeg": ffmpeg("pcm_alaw"),
      "sfconvert": sfconvert("format", "wave", "compression", "alaw")}),
    ("16-bit -> float32 WAVE", "s16.wav", ["-e", "floating-point", "-b", "32"], "wav",
     {"sox": sox("-e", "floating-point", "-b", "32"), "sndfile": sndfile("-float32"),
      "ffmpeg": ffmpeg("pcm_f32le"), "sfconvert": sfconvert("format", "wave", "float", "1.0")}),
    ("16-bit -> float32 AIFC", "s16.wav", ["-e", "floating-point", "-b", "32"], "aifc",
     {"sox": sox("-e", "floating-point", "-b", "32"), "sndfile": sndfile("-float32"),
      "ffmpeg": ffmpeg("pcm_f32be", "aiff"),
      "sfconvert": sfconvert("format", "aifc", "float", "1.0")}),
    ("24-bit AIFF -> WAVE", "s24.aiff", [], "wav",
     {"sox": sox(), "sndfile": sndfile("-pcm24"), "ffmpeg": ffmpeg("pcm_s24le"),
      "sfconvert": sfconvert("format", "wave")}),
    ("24-bit WAVE -> AIFF", "s24.wav", [], "aiff",
     {"sox": sox(), "sndfile": sndfile("-pcm24"), "ffmpeg": ffmpeg("pcm_s24be"),
      "sfconvert": sfconvert("format", "aiff")}),
    ("16-bit WAVE -> AIFF", "s16.wav", [], "aiff",
     {"sox": sox(), "sndfile": sndfile("-pcm16"), "ffmpeg": ffmpeg("pcm_s16be"),
      "sfconvert": sfconvert("format", "aiff")}),
    ("16-bit -> 24-bit AIFF", "s16.wav", ["-b", "24"], "aiff",
     {"sox": sox("-b", "24"), "sndfile": sndfile("-pcm24"), "ffmpeg": ffmpeg("pcm_s24be"),
      "sfconvert": sfconvert("format", "aiff", "integer", "24", "2scomp")}),
    ("16-bit -> 32-bit AIFF", "s16.wav", ["-b", "32"], "aiff",
     {"sox": sox("-b", "32"), "sndfile": sndfile("-pcm32"), "ffmpeg": ffmpeg("pcm_s32be"),
      "sfconvert": sfconvert("format", "aiff", "integer", "32", "2scomp")}),
    ("24-bit -> 16-bit WAVE", "s24.wav", ["-b", "16"], "wav",
     {"sox": sox("-b", "16"), "sndfile": sndfile("-pcm16"), "ffmpeg": ffmpeg("pcm_s16le"),
      "sfconvert": sfconvert("format", "wave", "integer", "16", "2scomp")}),
    ("16-bit -> 8-bit WAVE", "s16.wav", ["-b", "8"], "wav",
     {"sox": sox("-b", "8"), "sndfile": sndfile("-pcmu8"), "ffmpeg": ffmpeg("pcm_u8"),
      "sfconvert": sfconvert("format", "wave", "integer", "8", "unsigned")}),
]

PEERS = ("sox", "sndfile", "ffmpeg", "sfconvert")


def pcm_set(args, scratch, files):
    """The encoders and PCM jobs against every peer and cp of the output's bytes."""
    print(f"\nencoding and PCM: median of {args.runs} runs, times in s, ratios to tavsound's")
    print(f"{'case':24} {'tavsound':>8} {'cp':>6} {'vs cp':>6} " +
          " ".join(f"{p:>9}" for p in PEERS) + f" {'tav MB':>7}  same bytes as")
    for name, source, extra, ext, peers in PCM_CASES:
        if args.only and args.only not in name:
            continue
        src = files[source]
        outs = {tool: os.path.join(scratch, f"out-{tool}.{ext}") for tool in ("tav", *PEERS)}
        cp_src, cp_out = os.path.join(scratch, "cp-source"), os.path.join(scratch, "out-cp")
        times = {tool: [] for tool in ("tav", "cp", *peers)}
        rss = 0
        for run in range(args.runs):
            t, r = run_timed([args.tool, "convert", "-q", *extra, src, outs["tav"]], outs["tav"],
                             args.overwrite)
            times["tav"].append(t)
            rss = max(rss, r)
            if run == 0:
                # cp of as many bytes as tavsound writes
                shutil.copyfile(outs["tav"], cp_src)
            times["cp"].append(run_timed(["cp", cp_src, cp_out], cp_out, args.overwrite)[0])
            for peer, command in peers.items():
                cmd = command(src, outs[peer])
                times[peer].append(run_timed(cmd, outs[peer], args.overwrite)[0])
        med = {tool: statistics.median(v) for tool, v in times.items()}
        ours = wave_samples(outs["tav"])
        same = [p for p in peers if wave_samples(outs[p]) == ours]
        cells = " ".join(f"{med[p] / med['tav']:9.2f}" if p in med else f"{'':>9}"
                         for p in PEERS)
        print(f"{name:24} {med['tav']:8.3f} {med['cp']:6.3f} {med['tav'] / med['cp']:6.2f} "
              f"{cells} {rss / 1024:7.1f}  {', '.join(same) or '-'}", flush=True)
        for path in (*outs.values(), cp_src, cp_out):
            if os.path.exists(path):
                os.remove(path)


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
    parser.add_argument("--set", choices=("decode", "pcm", "all"), default="all",
                        help="the decoding cases, the encoding and PCM cases, or both")
    parser.add_argument("--only", help="only the encoding and PCM cases whose name has TEXT")
    parser.add_argument("--cpu", help="run every timed process on these CPUs (taskset -c)")
    args = parser.parse_args()
    if args.cpu:
        PREFIX[:] = ["taskset", "-c", args.cpu]
    needed = ["sox", "ffmpeg", "sndfile-convert", GNU_TIME]
    if args.set != "decode":
        needed.append("sfconvert")
    for prog in needed:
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
        if args.set != "decode":
            pcm_names = ("f32.wav", "s24.wav", "s24.aiff")
            if args.keep and all(os.path.exists(os.path.join(workdir, n)) for n in pcm_names):
                pcm_files = {n: os.path.join(workdir, n) for n in pcm_names}
                pcm_files["s16.wav"] = src
            else:
                pcm_files = make_pcm_sources(workdir, src)
        if args.set != "pcm":
            decode_set(args, scratch, src, files)
        if args.set != "decode":
            pcm_set(args, scratch, pcm_files)


def decode_set(args, scratch, src, files):
    """The decoders and 16-bit AIFF against sndfile-convert and cp of the source."""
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
