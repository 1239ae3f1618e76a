"""examples/dask_convert.py on a local cluster of worker processes: every
output byte-identical to `tavsound convert --out-dir`, failures collected."""

import os
import shutil
import subprocess
import sys

from conftest import EXAMPLES, fixture, run_tool

SOUNDS = ["pcm/wave_s16_stereo.wav", "pcm/aiff_s24_stereo.aiff", "ima/sox_stereo44100.wav",
          "ima/ffmpeg_stereo44100.aifc", "snd/extended_16bit_stereo.snd",
          "tool/labels_loop.aiff"]


def test_a_folder_converts_on_worker_processes_as_the_tool_converts(tmp_path):
    src = tmp_path / "archive"
    (src / "deeper").mkdir(parents=True)
    for n, name in enumerate(SOUNDS):
        shutil.copy(fixture(name), (src / "deeper" if n % 2 else src) / os.path.basename(name))
    shutil.copy(fixture("bad/not_sound.txt"), src / "notes.txt")
    shutil.copy(fixture("bad/zero_channels.wav"), src / "deeper" / "broken.wav")

    out = tmp_path / "out"
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_convert.py"), str(src),
                          str(out), "--to", "wav", "--pcm", "--workers", "2"],
                         capture_output=True, text=True, check=False, timeout=120)
    assert run.returncode == 1, run.stderr
    assert f"6 of 8 files converted into {out}" in run.stdout
    assert f"{src / 'notes.txt'}: kResultSourceRefused" in run.stderr
    assert str(src / "deeper" / "broken.wav") in run.stderr

    for folder in [src, src / "deeper"]:
        expected = tmp_path / "tool" / folder.relative_to(tmp_path)
        files = sorted(str(folder / f) for f in os.listdir(folder) if (folder / f).is_file())
        tool = run_tool("convert", "--to", "wav", "--pcm", "--out-dir", str(expected), *files)
        assert tool.returncode == 1  # the same two failures
        got = out / folder.relative_to(src)
        made = sorted(f for f in os.listdir(got) if (got / f).is_file())
        assert made == sorted(os.listdir(expected))
        assert len(made) == 3
        for name in made:
            assert (got / name).read_bytes() == (expected / name).read_bytes(), name
