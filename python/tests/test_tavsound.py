"""The Python package against its oracles: libsndfile's decoding for the
samples, the tavsound tool for `info --json` and converted bytes."""

import ctypes
import ctypes.util
import json
import os
import shutil
import struct
import subprocess

import numpy as np
import pytest

import tavsound
from conftest import fixture, run_tool

PCM = [
    "pcm/wave_u8_mono.wav",
    "pcm/wave_s16_stereo.wav",
    "pcm/wave_s24_stereo.wav",
    "pcm/wave_ext_s24_stereo.wav",
    "pcm/wave_s32_mono.wav",
    "pcm/aiff_s8_mono.aiff",
    "pcm/aiff_s16_stereo.aiff",
    "pcm/aiff_s24_stereo.aiff",
    "pcm/aiff_s32_mono.aiff",
    "pcm/aifc_none_s16_stereo.aifc",
]
IMA = ["ima/sox_stereo44100.wav", "ima/ffmpeg_mono22050.wav", "ima/ffmpeg_stereo44100.aifc",
       "ima/sndfile_mono22050.aifc"]


class _SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def sndfile_read(path, dtype):
    """libsndfile's decoding of path, frames x channels."""
    sf = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_SfInfo)]
    info = _SfInfo()
    handle = sf.sf_open(path.encode(), 0x10, ctypes.byref(info))
    assert handle, path
    out = np.zeros((info.frames, info.channels), dtype=dtype)
    reader = {np.int16: sf.sf_readf_short, np.int32: sf.sf_readf_int,
              np.float32: sf.sf_readf_float}[dtype]
    reader.restype = ctypes.c_int64
    reader.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    got = reader(ctypes.c_void_p(handle), out.ctypes.data, info.frames)
    sf.sf_close.argtypes = [ctypes.c_void_p]
    sf.sf_close(ctypes.c_void_p(handle))
    return out[:got], info.samplerate


@pytest.mark.parametrize("dtype", [np.int16, np.int32, np.float32])
@pytest.mark.parametrize("name", PCM)
def test_pcm_samples_are_libsndfiles(name, dtype):
    samples, rate = tavsound.read(fixture(name), dtype=dtype, always_2d=True)
    expected, expected_rate = sndfile_read(fixture(name), dtype)
    assert samples.dtype == dtype
    assert rate == expected_rate
    np.testing.assert_array_equal(samples, expected)


@pytest.mark.parametrize("name", IMA)
def test_ima_samples_are_libsndfiles_decode(name):
    # The .raw beside each fixture is libsndfile's decode, 16-bit native, of
    # every block present; the declared frame count may end the sound sooner.
    raw = np.fromfile(fixture(name) + ".raw", dtype="<i2")
    s16, _ = tavsound.read(fixture(name), dtype="int16", always_2d=True)
    described = tavsound.info(fixture(name))
    assert s16.shape == (described["frames"], described["channels"])
    np.testing.assert_array_equal(s16.ravel(), raw[:s16.size])
    s32, _ = tavsound.read(fixture(name), dtype="int32", always_2d=True)
    np.testing.assert_array_equal(s32, s16.astype(np.int32) << 16)
    f32, _ = tavsound.read(fixture(name), dtype="float32", always_2d=True)
    np.testing.assert_array_equal(f32, s16 / np.float32(32768))


def test_bytes_in_memory_read_and_describe_as_the_file():
    path = fixture("tool/labels_loop.aiff")
    with open(path, "rb") as f:
        data = f.read()
    a, rate = tavsound.read(path, dtype="int32")
    b, rate_b = tavsound.read(data, dtype="int32")
    np.testing.assert_array_equal(a, b)
    assert rate == rate_b
    described = tavsound.info(data)
    assert described.pop("file") == "(memory)"
    expected = tavsound.info(path)
    expected.pop("file")
    assert described == expected


@pytest.mark.parametrize("name", ["tool/labels_loop.aiff", "ima/sox_stereo44100.wav",
                                  "snd/extended_16bit_stereo.snd", "pcm/wave_u8_mono.wav"])
def test_info_is_the_tools_json(name):
    run = run_tool("info", "--json", fixture(name))
    assert run.returncode == 0, run.stderr
    assert [tavsound.info(fixture(name))] == json.loads(run.stdout)


@pytest.mark.parametrize("name, whole, exact", [
    ("rates/snd22k_standard.snd", 22254, 244800 / 11),
    ("rates/aiff11k_16bit.aiff", 11127, 122400 / 11),
    ("pcm/wave_s16_stereo.wav", 8000, 8000.0),
])
def test_the_rate_comes_whole_or_with_its_fraction(name, whole, exact):
    assert tavsound.read(fixture(name))[1] == whole
    rate = tavsound.read(fixture(name), exact_rate=True)[1]
    assert isinstance(rate, float) and rate == pytest.approx(exact, abs=1e-9)
    assert tavsound.info(fixture(name))["sample_rate"] == pytest.approx(exact, abs=1e-9)


CONVERSIONS = [
    ("pcm/wave_s16_stereo.wav", "aiff", False),
    ("pcm/aiff_s24_stereo.aiff", "wav", False),
    ("tool/labels_loop.aiff", "snd", False),
    ("ima/ffmpeg_stereo44100.aifc", "aifc", False),
    ("ima/sox_stereo44100.wav", "wav", True),
]


@pytest.mark.parametrize("name,to,pcm", CONVERSIONS)
def test_conversions_are_the_tools(tmp_path, name, to, pcm):
    expected = tmp_path / f"tool.{to}"
    run = run_tool("convert", "--to", to, *(["--pcm"] if pcm else []), fixture(name),
                   str(expected))
    assert run.returncode == 0, run.stderr
    out = tmp_path / f"package.{to}"
    assert tavsound.convert(fixture(name), str(out), pcm=pcm) is None  # format from the name
    assert out.read_bytes() == expected.read_bytes()
    assert tavsound.convert(fixture(name), to=to, pcm=pcm) == expected.read_bytes()


@pytest.mark.parametrize("kwargs,args", [
    (dict(encoding="u-law"), ["-e", "u-law"]),
    (dict(bits=24), ["-b", "24"]),
    (dict(encoding="ima", to="aifc"), ["-e", "ima", "--to", "aifc"]),
    (dict(compression=0, to="flac"), ["--compression", "0"]),
    (dict(compression=8, to="flac"), ["--compression", "8"]),
])
def test_conversions_take_the_tools_encodings(tmp_path, kwargs, args):
    expected = tmp_path / "tool.out"
    to = kwargs.pop("to", "wav")
    run = run_tool("convert", "--to", to, *args, fixture("pcm/wave_s16_stereo.wav"), str(expected))
    assert run.returncode == 0, run.stderr
    assert tavsound.convert(fixture("pcm/wave_s16_stereo.wav"), to=to, **kwargs) == \
        expected.read_bytes()


@pytest.mark.parametrize("kwargs,words", [
    (dict(to="flac", compression=9), "a level from 0 to 8"),
    (dict(to="flac", compression=-1), "a level from 0 to 8"),
    (dict(to="flac", compression=2**40), "a level from 0 to 8"),
    (dict(to="flac", compression=True), "a level from 0 to 8"),
    (dict(to="wav", compression=5), "compression goes with flac"),
])
def test_compression_is_the_tools_flac_level_alone(kwargs, words):
    with pytest.raises(tavsound.InvalidArgumentError, match=words):
        tavsound.convert(fixture("pcm/wave_s16_stereo.wav"), **kwargs)


@pytest.mark.parametrize("call", [
    lambda p: tavsound.info(p),
    lambda p: tavsound.read(p),
    lambda p: tavsound.convert(p, to="wav"),
])
@pytest.mark.parametrize("name,code,words", [
    ("bad/not_sound.txt", 0x800412C3, "not a sound tavsound reads"),
    ("bad/zero_channels.wav", None, "reading the header failed"),
    ("no/such/file.wav", 0x80040001, "cannot open it"),
])
def test_failures_raise_with_code_and_message(call, name, code, words):
    with pytest.raises(tavsound.Error) as caught:
        call(fixture(name))
    e = caught.value
    assert e.code != 0 and (code is None or e.code == code)
    assert e.name.startswith("kResult")
    assert fixture(name) in e.message and words in e.message


def test_a_failed_conversion_leaves_the_target_as_it_was(tmp_path):
    target = tmp_path / "kept.aiff"
    target.write_bytes(b"earlier")
    with pytest.raises(tavsound.Error):
        tavsound.convert(fixture("bad/zero_channels.wav"), str(target))
    with pytest.raises(tavsound.Error, match="cannot tell the format"):
        tavsound.convert(fixture("pcm/wave_s16_stereo.wav"), str(tmp_path / "x.mp3"))
    with pytest.raises(tavsound.Error, match="no output format 'mp3'"):
        tavsound.convert(fixture("pcm/wave_s16_stereo.wav"), to="mp3")
    assert target.read_bytes() == b"earlier"
    assert sorted(os.listdir(tmp_path)) == ["kept.aiff"]


@pytest.mark.parametrize("dtype", ["int8", "complex64", "no such type"])
def test_read_refuses_other_dtypes(dtype):
    with pytest.raises(ValueError, match="dtype must be"):
        tavsound.read(fixture("pcm/wave_s16_stereo.wav"), dtype=dtype)


@pytest.fixture(scope="module")
def resource_file(tmp_path_factory):
    """A resource fork of two snd resources, made by `tavsound pack`."""
    path = tmp_path_factory.mktemp("rsrc") / "Sounds.rsrc"
    run = run_tool("pack", "-o", str(path), fixture("snd/standard_8bit_mono.snd"),
                   fixture("pcm/wave_s16_stereo.wav"))
    assert run.returncode == 0, run.stderr
    return str(path)


def test_resources_are_listed_read_and_converted_as_the_tool_does(resource_file, tmp_path):
    run = run_tool("list", "--json", resource_file)
    assert tavsound.resources(resource_file) == json.loads(run.stdout)[0]["resources"]
    for selector in [129, "wave_s16_stereo"]:
        run = run_tool("info", "--json", "--resource", str(selector), resource_file)
        assert [tavsound.info(resource_file, resource=selector)] == json.loads(run.stdout)
    samples, rate = tavsound.read(resource_file, dtype="int16", resource=129)
    expected, expected_rate = sndfile_read(fixture("pcm/wave_s16_stereo.wav"), np.int16)
    np.testing.assert_array_equal(samples, expected)
    assert rate == expected_rate
    out = tmp_path / "tool.aiff"
    assert run_tool("convert", "--resource", "128", resource_file, str(out)).returncode == 0
    assert tavsound.convert(resource_file, to="aiff", resource=128) == out.read_bytes()


def test_every_resource_is_described_when_none_is_picked(resource_file):
    run = run_tool("info", "--json", resource_file)
    assert tavsound.info(resource_file) == json.loads(run.stdout)


def test_resource_failures(resource_file):
    with pytest.raises(tavsound.Error, match=r"ids 128 and 129\); pick one with resource=ID") as e:
        tavsound.read(resource_file)  # which one?
    assert "--" not in str(e.value)
    with pytest.raises(tavsound.Error, match="no snd resource '130'"):
        tavsound.read(resource_file, resource=130)
    with pytest.raises(tavsound.Error, match="not a resource file"):
        tavsound.resources(fixture("pcm/wave_s16_stereo.wav"))
    with pytest.raises(tavsound.Error, match="resource= needs a resource file"):
        tavsound.info(fixture("pcm/wave_s16_stereo.wav"), resource=128)


def test_plan_names_outputs_as_the_tool_and_refuses_bad_arguments(resource_file, tmp_path):
    for options, args in [({}, []), ({"name_by": "id", "resource": 129},
                                      ["--name-by", "id", "--resource", "129"])]:
        out = tmp_path / "tool"
        assert run_tool("convert", "--to", "aiff", "--out-dir", str(out), *args,
                        resource_file).returncode == 0
        planned = tavsound.plan([resource_file], out, "aiff", **options)
        assert [os.path.basename(o["output"]) for o in planned["outputs"]] == sorted(
            os.listdir(out))
        assert all(o["ok"] and o["input"] == resource_file for o in planned["outputs"])
        shutil.rmtree(out)
    assert [o["resource"] for o in tavsound.plan([resource_file], tmp_path, "wav")["outputs"]] == [
        128, 129]
    with pytest.raises(ValueError, match="no output format 'mp3'"):
        tavsound.plan([resource_file], tmp_path, "mp3")
    with pytest.raises(ValueError, match="name_by"):
        tavsound.plan([resource_file], tmp_path, "wav", name_by="title")
    with pytest.raises(TypeError, match="list of paths"):
        tavsound.plan(resource_file, tmp_path, "wav")


def test_a_name_two_resources_share_is_refused(tmp_path):
    path = tmp_path / "Dup.rsrc"
    sound = fixture("snd/standard_8bit_mono.snd")
    assert run_tool("pack", "-o", str(path), sound, sound).returncode == 0
    with pytest.raises(tavsound.Error, match=r"named 'standard_8bit_mono' \(ids 128 and 129\)"):
        tavsound.info(str(path), resource="standard_8bit_mono")
    assert tavsound.info(str(path), resource=129)["resource"]["id"] == 129


def test_threads_each_get_a_host_of_their_own():
    from concurrent.futures import ThreadPoolExecutor

    names = PCM + IMA
    expected = [tavsound.read(fixture(n), dtype="int32")[0] for n in names]
    with ThreadPoolExecutor(max_workers=4) as pool:
        got = list(pool.map(lambda n: tavsound.read(fixture(n), dtype="int32")[0], names * 3))
    for a, b in zip(expected * 3, got):
        np.testing.assert_array_equal(a, b)


def _aiff_with_markers(frames, markers):
    """A 16-bit mono AIFF at 8000 Hz of frames silent frames with MARK
    markers (id, frame, name in Mac Roman)."""
    def chunk(kind, body):
        return kind + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    comm = struct.pack(">hIh", 1, frames, 16) + bytes.fromhex("400bfa00000000000000")
    mark = struct.pack(">H", len(markers))
    for marker_id, frame, name in markers:
        entry = struct.pack(">hIB", marker_id, frame, len(name)) + name
        mark += entry + (b"\0" if len(entry) % 2 else b"")
    ssnd = struct.pack(">II", 0, 0) + bytes(2 * frames)
    body = b"AIFF" + chunk(b"COMM", comm) + chunk(b"MARK", mark) + chunk(b"SSND", ssnd)
    return b"FORM" + struct.pack(">I", len(body)) + body


def test_markers_are_infos_with_those_past_the_end_outside():
    data = _aiff_with_markers(100, [(1, 10, b"in"), (2, 5000, b"caf\x8e"), (3, 100, b"end")])
    with tavsound.SoundFile(data) as f:
        markers = f.markers
    assert markers == [tavsound.Marker(1, 10, "in", False),
                       tavsound.Marker(2, 5000, "caf\u00e9", True),
                       tavsound.Marker(3, 100, "end", False)]
    listed = tavsound.info(data)["markers"]
    assert [(m["id"], m["frame"], m["label"], m.get("outside", False)) for m in listed] == \
        [tuple(m) for m in markers]


def test_bits_are_the_stored_width_as_info_gives_it(tmp_path):
    path = str(tmp_path / "eight.flac")
    made = subprocess.run(["sox", "-V1", "-n", "-r", "8000", "-b", "8", path, "synth", "0.1",
                           "sine", "300"], check=False)
    assert made.returncode == 0
    with tavsound.SoundFile(path) as f:
        assert f.bits == tavsound.info(path)["bits_per_sample"] == 8
