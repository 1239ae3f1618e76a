"""What the package does with arguments C strings cannot carry (NULs,
surrogates), with bytes (always sound data), and with a conversion onto its
own input; floats at full scale."""

import os
import pathlib
import struct

import numpy as np
import pytest

import tavsound
from conftest import fixture, run_tool

WAVE = fixture("pcm/wave_s16_stereo.wav")


@pytest.fixture(scope="module")
def resource_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("rsrc") / "Sounds.rsrc"
    run = run_tool("pack", "-o", str(path), fixture("snd/standard_8bit_mono.snd"), WAVE)
    assert run.returncode == 0, run.stderr
    return str(path)


@pytest.mark.parametrize("call", [
    lambda d, r: tavsound.convert(WAVE, str(d / "out.wav\0.aiff")),
    lambda d, r: tavsound.convert(WAVE + "\0.aiff", str(d / "out.wav")),
    lambda d, r: tavsound.convert(WAVE, str(d / "out.wav"), to="aiff\0wav"),
    lambda d, r: tavsound.info(WAVE + "\0x"),
    lambda d, r: tavsound.read(r, resource="wave\0_s16_stereo"),
    lambda d, r: tavsound.read(r, resource=b"129\0"),
    lambda d, r: tavsound.resources(r + "\0x"),
], ids=["dst", "src", "to", "info", "resource", "resource bytes", "resources"])
def test_a_nul_is_a_value_error_and_nothing_is_written(tmp_path, resource_file, call):
    with pytest.raises(ValueError, match="NUL"):
        call(tmp_path, resource_file)
    assert os.listdir(tmp_path) == []


def test_bytes_are_sound_data_and_paths_never_bytes(tmp_path, resource_file):
    data = open(WAVE, "rb").read()
    assert tavsound.info(data)["frames"] == tavsound.info(WAVE)["frames"]
    with pytest.raises(TypeError, match="bytes are sound data"):
        tavsound.resources(os.fsencode(resource_file))
    with pytest.raises(TypeError, match="bytes are sound data"):
        tavsound.convert(WAVE, os.fsencode(str(tmp_path / "out.aiff")))
    assert os.listdir(tmp_path) == []
    # A PathLike stays a path.
    assert tavsound.resources(pathlib.Path(resource_file))


def test_resource_selectors(resource_file):
    expected = tavsound.info(resource_file, resource=129)
    assert tavsound.info(resource_file, resource="129") == expected
    assert tavsound.info(resource_file, resource=b"129") == expected
    assert tavsound.info(resource_file, resource=b"wave_s16_stereo") == expected
    with pytest.raises(tavsound.Error, match="no snd resource '130'"):
        tavsound.info(resource_file, resource=b"130")
    for wrong in [True, 129.0, [129]]:
        with pytest.raises(TypeError, match="resource must be"):
            tavsound.info(resource_file, resource=wrong)


@pytest.mark.parametrize("call", [
    lambda d, r: tavsound.convert(WAVE, to="wav\ud800"),
    lambda d, r: tavsound.info(r, resource="\ud800"),
    lambda d, r: tavsound.info("\ud800.wav"),
    lambda d, r: tavsound.convert(WAVE, str(d / "\ud800.aiff")),
], ids=["to", "resource", "src", "dst"])
def test_a_lone_surrogate_is_the_packages_error(tmp_path, resource_file, call):
    with pytest.raises(tavsound.Error) as caught:
        call(tmp_path, resource_file)
    assert isinstance(caught.value, ValueError)
    assert caught.value.name == "kResultFailed"
    assert "cannot be encoded" in caught.value.message
    assert os.listdir(tmp_path) == []


def test_converting_onto_the_input_is_refused(tmp_path):
    # A chunk no conversion keeps: a replaced input would lose it.
    data = bytearray(open(WAVE, "rb").read()) + b"iXML\x04\x00\x00\x00<x/>"
    data[4:8] = struct.pack("<I", len(data) - 8)
    self = tmp_path / "self.wav"
    self.write_bytes(bytes(data))
    os.symlink(self, tmp_path / "link.wav")
    os.link(self, tmp_path / "hard.wav")
    for target in ["self.wav", "link.wav", "hard.wav"]:
        with pytest.raises(tavsound.Error, match="it is the input itself"):
            tavsound.convert(str(self), str(tmp_path / target))
    assert self.read_bytes() == bytes(data)
    assert sorted(os.listdir(tmp_path)) == ["hard.wav", "link.wav", "self.wav"]


def test_floats_stay_below_one_at_full_scale(tmp_path):
    samples = [0x7FFFFFFF, -0x80000000, 0x40000000, 0]
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 32000, 4, 32)
    body = struct.pack(f"<{len(samples)}i", *samples)
    wave = (b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(body)) + body)
    f32, _ = tavsound.read(wave, dtype="float32")
    np.testing.assert_array_equal(
        f32.ravel(), np.array([np.nextafter(np.float32(1), np.float32(0)), -1, 0.5, 0], np.float32))

