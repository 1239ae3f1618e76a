#!/usr/bin/python3
"""Every sound file at hand through `tavsound`, beside the peers' decodes.

Gathers the sound files Debian packages installed on this machine ship (under
/usr/share and the Python trees' test data) and makes more with the peers:
sndfile-convert writing each container with each encoding it writes there, sox
and ffmpeg each of theirs. For each file: does `tavsound info` read it, and if
so does `tavsound convert --pcm` give the samples a peer decodes from it. The
oracle is libsndfile (through python3-soundfile) where it reads the file, else
sox, else ffmpeg; the table says which. Samples are compared as doubles of
full scale 1 (integers over 2^(bits-1), floats as they are), the whole length.

usage: tests/tools/sweep.py [--tool build/dev/bin/tavsound] [--keep DIR] [--markdown]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy
import soundfile

EXTENSIONS = (".wav", ".wave", ".aif", ".aiff", ".aifc", ".au", ".snd", ".caf", ".flac",
              ".voc", ".w64", ".rf64", ".8svx", ".svx", ".iff", ".sd2", ".hcom", ".oga",
              ".ogg", ".sf", ".ircam", ".nist", ".sph", ".avr", ".paf", ".mat", ".xi", ".wve",
              ".mpc", ".htk", ".pvf", ".sds")
ROOTS = ["/usr/share"] + sorted(
    os.path.join("/root/.pyenv/versions", v, "lib") for v in
    (os.listdir("/root/.pyenv/versions") if os.path.isdir("/root/.pyenv/versions") else []))

# sndfile-convert: (extension, encodings it writes there).
SNDFILE = [
    ("wav", ["pcmu8", "pcm16", "pcm24", "pcm32", "float32", "float64", "ulaw", "alaw",
             "ima-adpcm", "ms-adpcm", "gsm610"]),
    ("wavex", ["pcm16", "pcm24", "pcm32", "float32", "ulaw", "alaw"]),
    ("aif", ["pcms8", "pcm16", "pcm24", "pcm32", "float32", "float64", "ulaw", "alaw",
             "dwvw12", "dwvw16", "dwvw24", "gsm610", "ima-adpcm"]),
    ("au", ["pcms8", "pcm16", "pcm24", "pcm32", "float32", "float64", "ulaw", "alaw"]),
    ("caf", ["pcms8", "pcm16", "pcm24", "pcm32", "float32", "float64", "ulaw", "alaw",
             "alac16", "alac24"]),
    ("rf64", ["pcm16", "pcm24", "float32", "ulaw"]),
    ("w64", ["pcm16", "pcm24", "float32", "ima-adpcm"]),
    ("flac", ["pcms8", "pcm16", "pcm24"]),
    ("sd2", ["pcms8", "pcm16", "pcm24", "pcm32"]),
    ("svx", ["pcms8", "pcm16"]),
    ("voc", ["pcmu8", "pcm16", "ulaw"]),
    ("ircam", ["pcm16", "float32", "ulaw"]),
    ("nist", ["pcm16", "pcm24", "ulaw"]),
    ("avr", ["pcms8", "pcm16"]),
    ("paf", ["pcms8", "pcm16", "pcm24"]),
    ("mat5", ["pcm16", "float64"]),
    ("xi", ["pcm16"]),
    ("htk", ["pcm16"]),
    ("wve", ["alaw"]),
    ("mpc", ["pcm16"]),
    ("pvf", ["pcm16"]),
    ("sds", ["pcm16"]),
]
# sox: (name, arguments before the output, output extension).
SOX = [
    ("sox-wav-s64", ["-e", "signed-integer", "-b", "64"], "wav"),
    ("sox-wav-u8", ["-e", "unsigned-integer", "-b", "8"], "wav"),
    ("sox-wav-ima", ["-e", "ima-adpcm"], "wav"),
    ("sox-wav-ms", ["-e", "ms-adpcm"], "wav"),
    ("sox-wav-gsm", ["-e", "gsm-full-rate", "-c", "1", "-r", "8000"], "wav"),
    ("sox-rifx", ["-B", "-e", "signed-integer", "-b", "16"], "wav"),
    ("sox-aiff-8", ["-b", "8"], "aiff"),
    ("sox-aifc-float", ["-e", "floating-point", "-b", "32"], "aifc"),
    ("sox-aifc-ulaw", ["-e", "u-law"], "aifc"),
    ("sox-au-alaw", ["-e", "a-law"], "au"),
    ("sox-au-24", ["-b", "24"], "au"),
    ("sox-8svx", ["-b", "8"], "8svx"),
    ("sox-voc", [], "voc"),
    ("sox-w64", [], "w64"),
    ("sox-ircam", [], "sf"),
    ("sox-nist", [], "sph"),
    ("sox-avr", [], "avr"),
    ("sox-maud", [], "maud"),
    ("sox-hcom", ["-c", "1", "-r", "22050", "-b", "8"], "hcom"),
    ("sox-flac", [], "flac"),
    ("sox-caf", [], "caf"),
]
# ffmpeg: (name, codec and options, output extension).
FFMPEG = [
    ("ffmpeg-wav-s16", ["-c:a", "pcm_s16le"], "wav"),
    ("ffmpeg-wav-s24", ["-c:a", "pcm_s24le"], "wav"),
    ("ffmpeg-wav-s32", ["-c:a", "pcm_s32le"], "wav"),
    ("ffmpeg-wav-s64", ["-c:a", "pcm_s64le"], "wav"),
    ("ffmpeg-wav-f32", ["-c:a", "pcm_f32le"], "wav"),
    ("ffmpeg-wav-f64", ["-c:a", "pcm_f64le"], "wav"),
    ("ffmpeg-wav-u8", ["-c:a", "pcm_u8"], "wav"),
    ("ffmpeg-wav-mulaw", ["-c:a", "pcm_mulaw"], "wav"),
    ("ffmpeg-wav-alaw", ["-c:a", "pcm_alaw"], "wav"),
    ("ffmpeg-wav-ima", ["-c:a", "adpcm_ima_wav"], "wav"),
    ("ffmpeg-wav-ms", ["-c:a", "adpcm_ms"], "wav"),
    ("ffmpeg-wav-gsm", ["-c:a", "libgsm_ms", "-ac", "1", "-ar", "8000"], "wav"),
    ("ffmpeg-rf64", ["-c:a", "pcm_s16le", "-rf64", "always"], "wav"),
    ("ffmpeg-wav-ext", ["-c:a", "pcm_s24le", "-write_bext", "1"], "wav"),
    ("ffmpeg-aiff-s16", ["-c:a", "pcm_s16be"], "aiff"),
    ("ffmpeg-aiff-s24", ["-c:a", "pcm_s24be"], "aiff"),
    ("ffmpeg-aiff-s32", ["-c:a", "pcm_s32be"], "aiff"),
    ("ffmpeg-aiff-f32", ["-c:a", "pcm_f32be"], "aiff"),
    ("ffmpeg-aiff-f64", ["-c:a", "pcm_f64be"], "aiff"),
    ("ffmpeg-aiff-s8", ["-c:a", "pcm_s8"], "aiff"),
    ("ffmpeg-aiff-ima4", ["-c:a", "adpcm_ima_qt"], "aiff"),
    ("ffmpeg-aiff-mulaw", ["-c:a", "pcm_mulaw"], "aiff"),
    ("ffmpeg-aiff-alaw", ["-c:a", "pcm_alaw"], "aiff"),
    ("ffmpeg-aiff-mace3", ["-c:a", "mace3", "-strict", "-2"], "aiff"),
    ("ffmpeg-au-s16", ["-c:a", "pcm_s16be"], "au"),
    ("ffmpeg-au-mulaw", ["-c:a", "pcm_mulaw"], "au"),
    ("ffmpeg-au-f32", ["-c:a", "pcm_f32be"], "au"),
    ("ffmpeg-caf-s16", ["-c:a", "pcm_s16le"], "caf"),
    ("ffmpeg-caf-s24be", ["-c:a", "pcm_s24be"], "caf"),
    ("ffmpeg-caf-f32", ["-c:a", "pcm_f32le"], "caf"),
    ("ffmpeg-caf-ima4", ["-c:a", "adpcm_ima_qt"], "caf"),
    ("ffmpeg-caf-alac", ["-c:a", "alac"], "caf"),
    ("ffmpeg-w64", ["-c:a", "pcm_s16le"], "w64"),
    ("ffmpeg-voc", ["-c:a", "pcm_u8"], "voc"),
    ("ffmpeg-flac", ["-c:a", "flac"], "flac"),
    ("ffmpeg-flac-24", ["-c:a", "flac", "-sample_fmt", "s32"], "flac"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def make_fixtures(work, source, mono):
    made = []
    for ext, encodings in SNDFILE:
        for enc in encodings:
            src = mono if enc in ("gsm610", "dwvw12", "dwvw16", "dwvw24") else source
            out = os.path.join(work, f"sndfile-{ext}-{enc}.{ext}")
            if run(["sndfile-convert", f"-{enc}", src, out]).returncode == 0:
                made.append((out, "sndfile-convert"))
            elif os.path.exists(out):
                os.remove(out)
    for name, args, ext in SOX:
        out = os.path.join(work, f"{name}.{ext}")
        if run(["sox", "-V1", source, *args, out]).returncode == 0:
            made.append((out, "sox"))
    for name, args, ext in FFMPEG:
        out = os.path.join(work, f"{name}.{ext}")
        if run(["ffmpeg", "-v", "error", "-y", "-i", source, *args, out]).returncode == 0:
            made.append((out, "ffmpeg"))
    return made


def shipped():
    found = []
    for root in ROOTS:
        for top, _, files in os.walk(root):
            for f in files:
                if f.lower().endswith(EXTENSIONS):
                    found.append((os.path.join(top, f), "shipped"))
    return sorted(found)


def peer_decode(path, work):
    """(peer, frames x channels as doubles) of the first peer that reads path."""
    try:
        data, _ = soundfile.read(path, dtype="float64", always_2d=True)
        return "libsndfile", data
    except Exception:  # noqa: BLE001 - any refusal means: ask the next peer
        pass
    # Encodings libsndfile reads only front to back (DWVW): through its converter.
    copy = os.path.join(work, "theirs.wav")
    if run(["sndfile-convert", "-pcm32", path, copy]).returncode == 0:
        data, _ = soundfile.read(copy, dtype="float64", always_2d=True)
        return "libsndfile", data
    # soxi may print the count and still fail on a later field.
    channels = run(["soxi", "-c", path]).stdout.decode().strip()
    if channels.isdigit():
        raw = run(["sox", "-V1", path, "-t", "s32", "-"])
        if raw.returncode == 0:
            return "sox", numpy.frombuffer(raw.stdout, "<i4").reshape(
                -1, int(channels)) / 2**31
    probe = run(["ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of",
                 "csv=p=0", path])
    if probe.returncode == 0 and probe.stdout.strip():
        raw = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-c:a", "pcm_s32le", "-"])
        if raw.returncode == 0:
            ch = int(probe.stdout.decode().split()[0])
            return "ffmpeg", numpy.frombuffer(raw.stdout, "<i4").reshape(-1, ch) / 2**31
    return None, None


def ours(tool, path, work):
    """(description or None, refusal text, frames x channels as doubles or None)."""
    info = run([tool, "info", "-t", path])
    if info.returncode != 0:
        return None, info.stderr.decode(errors="replace").strip().splitlines()[-1], None
    enc = run([tool, "info", "-e", path]).stdout.decode().strip()
    what = f"{info.stdout.decode().strip()} {enc}"
    out = os.path.join(work, "ours.wav")
    if os.path.exists(out):
        os.remove(out)
    conv = run([tool, "convert", "--pcm", path, out])
    if conv.returncode != 0:
        return what, conv.stderr.decode(errors="replace").strip().splitlines()[-1], None
    data, _ = soundfile.read(out, dtype="float64", always_2d=True)
    return what, "", data


def verdict(mine, theirs):
    if mine.shape[1] != theirs.shape[1]:
        return f"channels differ: {mine.shape[1]} vs {theirs.shape[1]}"
    n = min(len(mine), len(theirs))
    diff = numpy.abs(mine[:n] - theirs[:n])
    top = float(diff.max()) if n else 0.0
    length = "" if len(mine) == len(theirs) else f"; frames {len(mine)} vs {len(theirs)}"
    if top == 0:
        return "same samples" + length
    # Float decoded to 32-bit integers: within their step.
    if top <= 2**-31:
        return "same samples to the 32-bit output's step" + length
    return (f"DIFFERENT: max {top:.3g} of full scale on {int((diff > 0).sum())} "
            f"samples" + length)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", default="build/dev/bin/tavsound")
    p.add_argument("--keep", help="make the fixtures in this folder and keep them")
    p.add_argument("--markdown", action="store_true", help="print a Markdown table")
    args = p.parse_args()
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory() as scratch:
        work = args.keep or scratch
        os.makedirs(work, exist_ok=True)
        source = os.path.join(work, "source.wav")
        mono = os.path.join(work, "mono.wav")
        run(["sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", source, "synth", "0.5",
             "sine", "200-8000", "sine", "300-3000", "gain", "-3"], check=True)
        run(["sox", "-D", source, "-c", "1", "-r", "8000", mono], check=True)
        files = make_fixtures(work, source, mono) + shipped()
        rows = []
        for path, origin in files:
            what, refusal, mine = ours(tool, path, scratch)
            peer, theirs = peer_decode(path, scratch)
            if what is None:
                result = f"refused: {refusal}"
            elif mine is None:
                result = f"{what}; conversion failed: {refusal}"
            elif theirs is None:
                result = f"{what}; no peer decodes it"
            else:
                result = f"{what}; {verdict(mine, theirs)}"
            rows.append((os.path.basename(path) if origin != "shipped" else path, origin,
                         peer or "none", result))
        if args.markdown:
            print("| file | made by | oracle | tavsound |")
            print("|---|---|---|---|")
            for r in rows:
                print("| " + " | ".join(x.replace("|", "\\|") for x in r) + " |")
        else:
            for r in rows:
                print("\t".join(r))
        bad = [r for r in rows if "DIFFERENT" in r[3] or "conversion failed" in r[3]]
        print(f"{len(rows)} files, {len(bad)} decoded differently or failed to convert",
              file=sys.stderr)


if __name__ == "__main__":
    main()
