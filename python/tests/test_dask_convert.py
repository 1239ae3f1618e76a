"""examples/dask_convert.py on a local cluster of worker processes: the same
output names, bytes and summary as `tavsound convert -R --out-dir` (the
oracle) over the same inputs, one task per sound."""

import os
import re
import shutil
import struct
import subprocess
import sys

import pytest
import tavsound

from conftest import EXAMPLES, fixture, run_tool

SOUNDS = ["pcm/wave_s16_stereo.wav", "pcm/aiff_s24_stereo.aiff", "ima/sox_stereo44100.wav",
          "ima/ffmpeg_stereo44100.aifc", "snd/extended_16bit_stereo.snd",
          "tool/labels_loop.aiff"]


def float_wave(path, values):
    """A mono 8 kHz WAVE of 32-bit float samples."""
    data = struct.pack(f"<{len(values)}f", *values)
    fmt = struct.pack("<HHIIHH", 3, 1, 8000, 32000, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
                struct.pack("<I", len(data)) + data)


def told_by(run_stderr, prog, out_dir=None, tool_dir=None):
    """A run's own lines of stderr in the tool's words (Dask's logging, more
    of it on a busy machine, aside), the tool's output folder as out_dir."""
    lines = []
    in_warning = False
    for line in run_stderr.splitlines():
        # A Python warning: its message (of one line or more), then its
        # source line, indented as the tool's failure lines are.
        if re.match(r"\S.*:\d+: \w*Warning: ", line):
            in_warning = True
            continue
        if in_warning:
            in_warning = not line.startswith("  ")
            continue
        if line.startswith(prog + ": ") or re.match(r"  \S", line):
            line = line.replace(prog + ": ", "tavsound: convert: ", 1)
            lines.append(line.replace(tool_dir, out_dir) if tool_dir else line)
    return lines


def tree(top):
    """Every file under top by its relative path, with its bytes."""
    found = {}
    for root, _, files in os.walk(top):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = f.read()
    return found


def test_files_folders_and_resources_convert_as_the_tool_converts_them(tmp_path):
    src = tmp_path / "archive"
    (src / "deeper" / "Wild: Eep?").mkdir(parents=True)
    for n, name in enumerate(SOUNDS):
        shutil.copy(fixture(name), (src / "deeper" if n % 2 else src) / os.path.basename(name))
    # A resource file of named resources, two of one name and one that needs
    # making safe; a file beside it whose name its first output's takes; the
    # same base name twice; a non-sound, a damaged sound, a missing input.
    made = tmp_path / "made"
    made.mkdir()
    for name, source in [("Wild Eep.wav", "pcm/wave_u8_mono.wav"),
                         ("Wild Eep.aiff", "tool/labels_loop.aiff"),
                         ("a/b:c?.snd", "snd/extended_16bit_stereo.snd")]:
        (made / name).parent.mkdir(exist_ok=True)
        shutil.copy(fixture(source), made / name)
    pack = run_tool("pack", "-o", str(src / "Sounds.rsrc"), str(made / "Wild Eep.wav"),
                    str(made / "Wild Eep.aiff"), str(made / "a" / "b:c?.snd"))
    assert pack.returncode == 0, pack.stderr
    shutil.copy(fixture("pcm/wave_u8_mono.wav"), src / "Sounds_128 Wild Eep.aiff")
    shutil.copy(fixture("pcm/wave_u8_mono.wav"), src / "deeper" / "Wild: Eep?" / "drum.wav")
    shutil.copy(fixture("tool/labels_loop.aiff"), src / "deeper" / "Wild: Eep?" / "drum.aiff")
    shutil.copy(fixture("bad/not_sound.txt"), src / "notes.txt")
    shutil.copy(fixture("bad/zero_channels.wav"), src / "deeper" / "broken.wav")
    # Float samples past full scale, clipped on the way to PCM: warned of.
    float_wave(src / "deeper" / "loud.wav", [0.5, 1.5, -3.0, 0.25])
    inputs = [str(src), str(tmp_path / "missing.wav")]

    out = tmp_path / "out"
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_convert.py"), *inputs,
                          str(out), "--to", "wav", "--pcm", "--workers", "2"],
                         capture_output=True, text=True, check=False, timeout=120)
    tool = run_tool("convert", "--to", "wav", "--pcm", "-R", "--out-dir", str(tmp_path / "tool"),
                    *inputs)
    assert run.returncode == 1 == tool.returncode, run.stderr

    expected = tree(tmp_path / "tool")
    got = tree(out)
    assert sorted(got) == sorted(expected)
    for name, data in expected.items():
        assert got[name] == data, name
    for name in ["Sounds_128 Wild Eep (rsrc).wav", "Sounds_128 Wild Eep (aiff).wav",
                 "Sounds_129 Wild Eep.wav", "Sounds_130 b_c_.wav",
                 "deeper/Wild_ Eep_/drum (aiff).wav", "deeper/Wild_ Eep_/drum (wav).wav"]:
        assert name in got, sorted(got)
    assert len(got) == len(SOUNDS) + 7

    # The summary is the tool's, line for line, but for its name: each
    # sound's warnings (what WAVE cannot hold, the clipped floats) and
    # failures, the counts.
    told = told_by(run.stderr, "dask_convert")
    assert told == told_by(tool.stderr.decode(), "tavsound: convert", str(out),
                           str(tmp_path / "tool"))
    assert f"{src}/deeper/loud.wav: warning: 2 float samples reached full scale" in run.stderr
    assert "skipped: not sounds" in run.stderr
    assert f"{len(got)} of {len(got) + 2} sounds converted into {out}" in run.stdout


def hfs(tmp_path, *commands):
    """Runs hfsutils commands with their state (the mounted volume) in tmp_path."""
    for command in commands:
        run = subprocess.run(command, capture_output=True, text=True, check=False,
                             env={**os.environ, "HOME": str(tmp_path)})
        assert run.returncode == 0, (command, run.stderr)


def test_a_disk_image_gives_a_task_per_sound_inside_it(tmp_path):
    # An HFS volume made by hfsutils: a sound in a data fork, a resource file
    # of two snd resources in a folder, a text file; the same sounds outside
    # it converted by the tool are the oracle.
    made = tmp_path / "made"
    made.mkdir()
    shutil.copy(fixture("pcm/wave_u8_mono.wav"), made / "Wild Eep.wav")
    assert run_tool("pack", "--wrap", "macbinary", "-o", str(made / "Sounds.bin"),
                    str(made / "Wild Eep.wav"), fixture("tool/labels_loop.aiff")).returncode == 0
    src = tmp_path / "archive"
    src.mkdir()
    image = src / "Disk.img"
    with open(image, "wb") as f:
        f.truncate(1600 * 1024)
    hfs(tmp_path, ["hformat", "-l", "My Disk", str(image)], ["hmount", str(image)],
        ["hmkdir", ":Folder"], ["hcopy", "-m", str(made / "Sounds.bin"), ":Folder:"],
        ["hcopy", "-r", fixture("pcm/aiff_s24_stereo.aiff"), ":drum.aiff"],
        ["hcopy", "-r", fixture("bad/not_sound.txt"), ":notes.txt"], ["humount"])
    with open(src / "Damaged.img", "wb") as f:
        f.write(image.read_bytes()[:2048])

    out = tmp_path / "out"
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_convert.py"), str(src),
                          str(out), "--to", "wav", "--workers", "2"],
                         capture_output=True, text=True, check=False, timeout=120)
    assert run.returncode == 1, run.stderr
    assert "Damaged.img: reading the header failed" in run.stderr
    assert f"3 of 4 sounds converted into {out}" in run.stdout
    # Told as the tool tells it: the text file on the image skipped and
    # counted, what WAVE cannot hold of drum.aiff warned of.
    alike = run_tool("convert", "--to", "wav", "--out-dir", str(tmp_path / "alike"), str(src))
    assert alike.returncode == 1
    told = told_by(run.stderr, "dask_convert")
    assert told == told_by(alike.stderr.decode(), "tavsound: convert", str(out),
                           str(tmp_path / "alike"))
    assert "tavsound: convert: 3 converted, 1 failed, 1 skipped: not sounds" in told
    assert any("drum.wav: warning: WAVE cannot hold" in line for line in told), told

    tool = tmp_path / "tool"
    assert run_tool("convert", "--to", "wav", "--out-dir", str(tool), str(made / "Sounds.bin"),
                    fixture("pcm/aiff_s24_stereo.aiff")).returncode == 0
    got = tree(out)
    # The volume's folders under its name, as convert mirrors them.
    assert sorted(got) == ["My Disk/Folder/Sounds_128 Wild Eep.wav",
                           "My Disk/Folder/Sounds_129 labels_loop.wav", "My Disk/drum.wav"]
    assert got["My Disk/drum.wav"] == (tool / "aiff_s24_stereo.wav").read_bytes()
    for name in ["Sounds_128 Wild Eep.wav", "Sounds_129 labels_loop.wav"]:
        assert got["My Disk/Folder/" + name] == (tool / name).read_bytes(), name

    # A file on the volume by its path: its data fork, or one snd resource.
    assert tavsound.convert(str(image), to="wav", volume_path="drum.aiff") == got["My Disk/drum.wav"]
    assert tavsound.convert(str(image), to="wav", volume_path="My Disk:Folder:Sounds",
                            resource=129) == got["My Disk/Folder/Sounds_129 labels_loop.wav"]
    for volume_path, resource, message in [
            ("Folder:Sounds", None, "its data fork is no sound; pick an snd resource"),
            ("Folder:Sounds", 130, "holds no sound"),
            ("Folder:None", None, "no file 'Folder:None' on the disk image")]:
        with pytest.raises(tavsound.Error, match=message):
            tavsound.convert(str(image), to="wav", volume_path=volume_path, resource=resource)
