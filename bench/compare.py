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


def run_timed_env(cmd, output, env=None):
    """run_timed with env's variables set for that one process."""
    saved = os.environ.copy()
    if env:
        os.environ.update(env)
    try:
        return run_timed(cmd, output, False)
    finally:
        os.environ.clear()
        os.environ.update(saved)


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


def ab_parser(keep_help="make the sources in DIR and keep them (reused if there)"):
    """The arguments every before/after script takes: the two builds, the runs,
    the sound's length and where to keep the sources."""
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", default=os.path.join(here, "..", "build", "release", "bin",
                                                        "tavsound"))
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--keep", help=keep_help)
    return parser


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


# ---- The one table: every job, the peers, cp, on all cores and on two ----

def table_sources(workdir, minutes):
    """Every source of the table's jobs, made from one 16-bit stereo sweep."""
    from codecs_compare import mace_aifc  # noqa: E402 (it imports this module)

    done = os.path.join(workdir, "table-sources-made")
    names = ("ima-adpcm.wav", "ima4.aifc", "pcm16.aiff", "s16.wav", "f32.wav", "s24.wav",
             "s24.aiff", "msadpcm.wav", "mace3.aifc", "mace6.aifc", "ulaw.wav", "alaw.wav",
             "mono.wav", "s16.flac")
    if os.path.exists(done):  # --keep: made by an earlier run
        files = {n: os.path.join(workdir, n) for n in names}
        files["s16.wav"] = os.path.join(workdir, "source.wav")
        return files
    src, files = make_sources(workdir, minutes)
    files.update(make_pcm_sources(workdir, src))
    p = lambda name: os.path.join(workdir, name)  # noqa: E731
    files["msadpcm.wav"] = p("msadpcm.wav")
    subprocess.run(["sndfile-convert", "-ms-adpcm", src, files["msadpcm.wav"]], check=True,
                   stdout=subprocess.DEVNULL)
    mace_aifc(p("mace3.aifc"), b"MAC3", 2, minutes * 60)
    mace_aifc(p("mace6.aifc"), b"MAC6", 1, minutes * 60)
    files["mace3.aifc"], files["mace6.aifc"] = p("mace3.aifc"), p("mace6.aifc")
    for enc, name in (("u-law", "ulaw.wav"), ("a-law", "alaw.wav")):
        files[name] = p(name)
        subprocess.run(["sox", src, "-e", enc, files[name]], check=True)
    files["mono.wav"] = p("mono.wav")
    subprocess.run(["sox", src, files["mono.wav"], "remix", "1"], check=True)
    files["s16.flac"] = p("s16.flac")
    subprocess.run(["flac", "-s", "-f", "-o", files["s16.flac"], src], check=True,
                   stderr=subprocess.DEVNULL)
    open(done, "w").close()
    return files


def _decoders(sndfile_opt, ffmpeg_codec, sfconvert_fmt):
    return {"sox": sox(), "sndfile": sndfile(sndfile_opt), "ffmpeg": ffmpeg(ffmpeg_codec),
            "sfconvert": sfconvert("format", sfconvert_fmt)}


def _to16():
    return {"sox": sox("-e", "signed-integer", "-b", "16"), "sndfile": sndfile("-pcm16"),
            "ffmpeg": ffmpeg("pcm_s16le"),
            "sfconvert": sfconvert("format", "wave", "integer", "16", "2scomp")}


# name, kind (decode, pcm, encode: the memory bound each keeps), source,
# tavsound's options, output extension, {peer: command}
TABLE_JOBS = [
    ("16-bit AIFF -> WAVE", "decode", "pcm16.aiff", [], "wav",
     _decoders("-pcm16", "pcm_s16le", "wave")),
    ("24-bit AIFF -> WAVE", "decode", "s24.aiff", [], "wav",
     _decoders("-pcm24", "pcm_s24le", "wave")),
    ("IMA ADPCM WAVE -> 16-bit", "decode", "ima-adpcm.wav", ["--pcm"], "wav", _to16()),
    ("IMA4 AIFC -> 16-bit", "decode", "ima4.aifc", ["--pcm"], "wav", _to16()),
    ("MS ADPCM WAVE -> 16-bit", "decode", "msadpcm.wav", ["--pcm"], "wav", _to16()),
    ("MACE 3:1 AIFC -> 16-bit", "decode", "mace3.aifc", ["--pcm"], "wav",
     {"ffmpeg": ffmpeg("pcm_s16le")}),
    ("MACE 6:1 AIFC -> 16-bit", "decode", "mace6.aifc", ["--pcm"], "wav",
     {"ffmpeg": ffmpeg("pcm_s16le")}),
    ("FLAC -> 16-bit WAVE", "decode", "s16.flac", [], "wav", _to16()),
    ("u-law WAVE -> 16-bit", "decode", "ulaw.wav", ["--pcm"], "wav", _to16()),
    ("A-law WAVE -> 16-bit", "decode", "alaw.wav", ["--pcm"], "wav", _to16()),
    *[(name, "pcm", source, extra, ext,
       peers) for name, source, extra, ext, peers in PCM_CASES
      if name in ("float32 WAVE -> 16-bit", "16-bit -> u-law WAVE", "16-bit -> A-law WAVE",
                  "16-bit -> float32 WAVE")],
    ("IMA ADPCM WAVE encoder", "encode", "s16.wav", ["-e", "ima-adpcm"], "wav",
     {"sox": sox("-e", "ima-adpcm"), "sndfile": sndfile("-ima-adpcm"),
      "ffmpeg": ffmpeg("adpcm_ima_wav"),
      "sfconvert": sfconvert("format", "wave", "compression", "ima")}),
    ("IMA ADPCM WAVE --fast", "encode", "s16.wav", ["-e", "ima-adpcm", "--fast"], "wav",
     {"sox": sox("-e", "ima-adpcm"), "sndfile": sndfile("-ima-adpcm"),
      "ffmpeg": ffmpeg("adpcm_ima_wav"),
      "sfconvert": sfconvert("format", "wave", "compression", "ima")}),
    ("IMA4 AIFC encoder", "encode", "s16.wav", ["-e", "ima-adpcm"], "aifc",
     {"sndfile": sndfile("-ima-adpcm"), "ffmpeg": ffmpeg("adpcm_ima_qt", "aiff"),
      "sfconvert": sfconvert("format", "aifc", "compression", "ima")}),
    ("GSM 6.10 WAVE encoder (mono)", "encode", "mono.wav", ["-e", "gsm-full-rate"], "wav",
     {"sox": sox("-e", "gsm-full-rate"), "sndfile": sndfile("-gsm610"),
      "ffmpeg": ffmpeg("libgsm_ms")}),
]

# Peak RSS each kind of job keeps within, threads included (MB of 2^20 bytes).
RSS_BOUND = {"decode": 8, "pcm": 8, "encode": 16}


def _paired(times, peer):
    """The median of a peer's time over tavsound's, run by run."""
    return statistics.median(p / t for p, t in zip(times[peer], times["tav"]))


def table_set(args, scratch, files):
    """Every job on all cores and on two (taskset -c 0,1), as one Markdown table."""
    cpu_sets = [None, "0,1"] if not args.cpu else [args.cpu]
    load = os.getloadavg()
    rows = []
    for cpus in cpu_sets:
        PREFIX[:] = ["taskset", "-c", cpus] if cpus else []
        for name, kind, source, extra, ext, peers in TABLE_JOBS:
            if args.only and args.only not in name:
                continue
            src = files[source]
            outs = {tool: os.path.join(scratch, f"out-{tool}.{ext}") for tool in ("tav", *PEERS)}
            cp_src, cp_out = os.path.join(scratch, "cp-source"), os.path.join(scratch, "out-cp")
            tav_cmd = [args.tool, "convert", "-q", *extra, src, outs["tav"]]
            subprocess.run(tav_cmd, check=True, stderr=subprocess.DEVNULL)
            shutil.copyfile(outs["tav"], cp_src)  # cp of as many bytes as tavsound writes
            # A peer that cannot do the job (its run fails) is left out of its row.
            able = {}
            for peer, command in peers.items():
                ok = subprocess.run(command(src, outs[peer]), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0
                if ok and os.path.exists(outs[peer]):
                    able[peer] = command
            times = {tool: [] for tool in ("tav", "cp", *able)}
            rss = 0
            for _ in range(args.runs):
                t, r = run_timed(tav_cmd, outs["tav"], False)
                times["tav"].append(t)
                rss = max(rss, r)
                times["cp"].append(run_timed(["cp", cp_src, cp_out], cp_out, False)[0])
                for peer, command in able.items():
                    times[peer].append(run_timed(command(src, outs[peer]), outs[peer], False)[0])
            ours = wave_samples(outs["tav"])
            same = [p for p in able if wave_samples(outs[p]) == ours]
            mb = rss / 1024
            over = mb > RSS_BOUND[kind]
            rows.append(
                f"| {name} | {cpus or 'all'} | {statistics.median(times['tav']):.3f} | "
                f"{'**' if over else ''}{mb:.1f}{'**' if over else ''} | "
                f"{statistics.median(times['cp']):.3f} | "
                f"{statistics.median(t / c for t, c in zip(times['tav'], times['cp'])):.2f} | " +
                " | ".join(f"{_paired(times, p):.2f}" if p in able else "" for p in PEERS) +
                f" | {', '.join(same) or '-'} |")
            print(rows[-1], file=sys.stderr, flush=True)
            for path in (*outs.values(), cp_src, cp_out):
                if os.path.exists(path):
                    os.remove(path)
    PREFIX[:] = []
    load_end = os.getloadavg()
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    print(f"{os.cpu_count()} cores ({model}), load average {load[0]:.1f} / {load[1]:.1f} / "
          f"{load[2]:.1f} at the start, {load_end[0]:.1f} / {load_end[1]:.1f} / "
          f"{load_end[2]:.1f} at the end; {args.minutes} min of stereo 44.1 kHz "
          f"(GSM: its left channel), {args.runs} paired runs, fresh outputs.")
    print()
    print("| job | CPUs | tavsound s | tavsound MB | cp s | vs cp | sox | sndfile | ffmpeg | "
          "sfconvert | same samples as |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(row)


def rss_set(args, scratch):
    """Peak RSS of tavsound in every job (GNU time -v) at each length, against its bound."""
    lengths = [int(m) for m in args.rss_minutes.split(",")]
    results = {}
    for minutes in lengths:
        workdir = os.path.join(scratch, f"rss{minutes}")
        os.makedirs(workdir, exist_ok=True)
        files = table_sources(workdir, minutes)
        for name, kind, source, extra, ext, _ in TABLE_JOBS:
            out = os.path.join(workdir, f"out.{ext}")
            with tempfile.NamedTemporaryFile("r") as report:
                subprocess.run([GNU_TIME, "-v", "-o", report.name, args.tool, "convert", "-q",
                                *extra, files[source], out], check=True,
                               stderr=subprocess.DEVNULL)
                kib = next(int(line.split(":")[1]) for line in report.read().splitlines()
                           if "Maximum resident set size" in line)
            results.setdefault(name, (kind, {}))[1][minutes] = kib / 1024
            os.remove(out)
        shutil.rmtree(workdir)
    print("| job | bound MB | " + " | ".join(f"{m} min MB" for m in lengths) + " |")
    print("|---|---|" + "---|" * len(lengths))
    for name, (kind, by_length) in results.items():
        cells = " | ".join(
            f"{'**' if by_length[m] > RSS_BOUND[kind] else ''}{by_length[m]:.1f}"
            f"{'**' if by_length[m] > RSS_BOUND[kind] else ''}" for m in lengths)
        print(f"| {name} | {RSS_BOUND[kind]} | {cells} |", flush=True)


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
    parser.add_argument("--set", choices=("decode", "pcm", "all", "table", "rss"), default="all",
                        help="the decoding cases, the encoding and PCM cases, or both; the one "
                        "table of every job (all cores, then taskset -c 0,1); or peak RSS")
    parser.add_argument("--rss-minutes", default="1,30",
                        help="--set rss: the lengths (minutes) to measure at")
    parser.add_argument("--only", help="only the encoding and PCM cases whose name has TEXT")
    parser.add_argument("--cpu", help="run every timed process on these CPUs (taskset -c)")
    args = parser.parse_args()
    if args.cpu:
        PREFIX[:] = ["taskset", "-c", args.cpu]
    needed = ["sox", "ffmpeg", "sndfile-convert", GNU_TIME]
    if args.set in ("table", "rss"):
        needed += ["taskset", "flac"]
    if args.set != "decode":
        needed.append("sfconvert")
    for prog in needed:
        if shutil.which(prog) is None:
            sys.exit(f"{prog} is needed")
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"{args.tool}: no such tool (build the release preset, or give --tool)")

    if args.set == "rss":
        with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
            rss_set(args, scratch)
        return
    if args.set == "table":
        with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
            workdir = args.keep or scratch
            os.makedirs(workdir, exist_ok=True)
            table_set(args, scratch, table_sources(workdir, args.minutes))
        return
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
