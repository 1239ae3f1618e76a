"""read, write, blocks and SoundFile against python-soundfile (Debian's
python3-soundfile, over libsndfile) on the same files and the same calls."""

import errno
import json
import os
import pickle

import numpy as np
import pytest
import soundfile as sf

import tavsound
from conftest import fixture, run_tool

DTYPES = ["float64", "float32", "int32", "int16"]

# Files both read alike, whole, in every dtype.
SAME = [
    "pcm/wave_u8_mono.wav", "pcm/wave_s16_stereo.wav", "pcm/wave_s24_stereo.wav",
    "pcm/wave_ext_s24_stereo.wav", "pcm/wave_s32_mono.wav", "pcm/aiff_s8_mono.aiff",
    "pcm/aiff_s16_stereo.aiff", "pcm/aiff_s24_stereo.aiff", "pcm/aiff_s32_mono.aiff",
    "pcm/aifc_none_s16_stereo.aifc", "codecs/aifc_in24_stereo.aifc",
    "codecs/ffmpeg_sowt_stereo.aifc", "codecs/ffmpeg_alaw_stereo.wav",
    "codecs/sndfile_ulaw_mono.aifc", "codecs/ffmpeg_msadpcm_stereo.wav",
    "ima/ffmpeg_stereo44100.wav", "ima/sndfile_mono22050.aifc",
]
MONO, STEREO = fixture("pcm/wave_s32_mono.wav"), fixture("pcm/aiff_s24_stereo.aiff")


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("name", SAME)
def test_whole_files_read_as_soundfile_reads_them(name, dtype):
    got, rate = tavsound.read(fixture(name), dtype=dtype)
    expected, expected_rate = sf.read(fixture(name), dtype=dtype)
    assert got.dtype == expected.dtype and rate == expected_rate
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("name", ["codecs/sox_msadpcm_mono.wav", "ima/sox_stereo44100.wav"])
def test_a_declared_frame_count_ends_the_sound_where_soundfile_reads_every_block(name):
    # The "fact" chunk counts fewer frames than the blocks hold; those agree.
    got, _ = tavsound.read(fixture(name), dtype="int16")
    expected, _ = sf.read(fixture(name), dtype="int16")
    assert len(got) == tavsound.info(fixture(name))["frames"] < len(expected)
    np.testing.assert_array_equal(got, expected[:len(got)])


@pytest.mark.parametrize("name", ["codecs/sox_float32_three.wav", "codecs/ffmpeg_fl32_stereo.aifc"])
def test_float_files_read_as_floats_as_soundfile_reads_them(name):
    # (As integers they are full scale here; soundfile truncates the floats.)
    for dtype in ["float32", "float64"]:
        np.testing.assert_array_equal(tavsound.read(fixture(name), dtype=dtype)[0],
                                      sf.read(fixture(name), dtype=dtype)[0])


# Parts of a sound: frames, start, stop (negative ones from the end), past
# the end with and without fill_value, always_2d.
SLICES = [
    dict(frames=50, start=30),
    dict(start=150),
    dict(start=-40),
    dict(start=10, stop=120),
    dict(stop=-190),
    dict(start=120, stop=60),
    dict(frames=80, start=150),
    dict(frames=80, start=150, fill_value=0.25),
    dict(start=300),
    dict(frames=0),
    dict(frames=20, always_2d=True),
    dict(always_2d=True),
]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("kwargs", SLICES, ids=lambda k: ",".join(f"{a}={b}" for a, b in k.items()))
@pytest.mark.parametrize("path", [MONO, STEREO], ids=["mono", "stereo"])
def test_parts_read_as_soundfile_reads_them(path, kwargs, dtype):
    got, rate = tavsound.read(path, dtype=dtype, **kwargs)
    expected, expected_rate = sf.read(path, dtype=dtype, **kwargs)
    assert got.dtype == expected.dtype and got.shape == expected.shape and rate == expected_rate
    np.testing.assert_array_equal(got, expected)


def test_read_into_out_and_the_old_dtype_argument():
    out = np.zeros((250, 2), np.int16)
    got, _ = tavsound.read(STEREO, dtype="int16", out=out, start=100)
    expected, _ = sf.read(STEREO, dtype="int16", out=np.zeros((250, 2), np.int16), start=100)
    assert got.base is out and got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)
    # read(path, dtype) from before frames and start were taken.
    np.testing.assert_array_equal(tavsound.read(STEREO, "int16")[0],
                                  sf.read(STEREO, dtype="int16")[0])
    with pytest.raises(TypeError, match="only one of frames and stop"):
        tavsound.read(STEREO, frames=10, stop=20)


BLOCKS = [
    dict(blocksize=64),
    dict(blocksize=64, overlap=16),
    dict(blocksize=50, overlap=10, start=7, frames=150),
    dict(blocksize=64, fill_value=0),
    dict(blocksize=64, overlap=16, fill_value=-1),
    dict(blocksize=30, start=-45, always_2d=True),
    dict(blocksize=64, start=20, stop=170, overlap=1),
    dict(blocksize=500),
]


@pytest.mark.parametrize("dtype", ["float64", "int16"])
@pytest.mark.parametrize("kwargs", BLOCKS, ids=lambda k: ",".join(f"{a}={b}" for a, b in k.items()))
@pytest.mark.parametrize("path", [MONO, STEREO], ids=["mono", "stereo"])
def test_blocks_are_soundfiles(path, kwargs, dtype):
    got = list(tavsound.blocks(path, dtype=dtype, **kwargs))
    expected = list(sf.blocks(path, dtype=dtype, **kwargs))
    assert [b.shape for b in got] == [b.shape for b in expected]
    for a, b in zip(got, expected):
        np.testing.assert_array_equal(a, b)


def test_soundfile_reads_and_seeks_as_soundfiles_does():
    steps = [("read", 10), ("seek", 100, sf.SEEK_SET), ("read", 10), ("seek", -20, sf.SEEK_CUR),
             ("read", 30), ("seek", -5, sf.SEEK_END), ("read", -1), ("read", 10),
             ("seek", 3, sf.SEEK_SET), ("read", 7), ("seek", 0, sf.SEEK_END), ("read", 4)]
    with tavsound.SoundFile(STEREO) as f, sf.SoundFile(STEREO) as g:
        assert (f.frames, f.samplerate, f.channels, len(f)) == (g.frames, g.samplerate,
                                                                 g.channels, len(g))
        for step in steps:
            if step[0] == "seek":
                assert f.seek(*step[1:]) == g.seek(*step[1:])
            else:
                np.testing.assert_array_equal(f.read(step[1], dtype="int32"),
                                              g.read(step[1], dtype="int32"))
            assert f.tell() == g.tell(), step
        for a, b in zip(f.blocks(64, overlap=8, frames=100), g.blocks(64, overlap=8, frames=100)):
            np.testing.assert_array_equal(a, b)
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        f.read(1)


def test_soundfile_refusals():
    with tavsound.SoundFile(STEREO) as f:
        for frame, whence in [(-1, tavsound.SEEK_SET), (1, tavsound.SEEK_END),
                              (f.frames + 1, tavsound.SEEK_CUR), (0, 7)]:
            with pytest.raises(ValueError):
                f.seek(frame, whence)
        assert f.tell() == 0
        with pytest.raises(ValueError, match="overlap"):
            next(f.blocks(16, overlap=16))
        with pytest.raises(TypeError, match="blocksize"):
            next(f.blocks())
    with pytest.raises(ValueError, match="only reads"):
        tavsound.SoundFile(STEREO, mode="w")


def _samples(dtype, shape, bits=16):
    """Samples on the grid of a width, so that every wider one holds them."""
    s16 = np.random.default_rng(1).integers(-32768, 32768, shape).astype(np.int16)
    s16 &= np.int16(-(1 << (16 - bits)))
    if dtype in ["int16", ">i2"]:
        return s16.astype(dtype)
    if dtype == "int32":
        return s16.astype(np.int32) << 16
    return (s16 / 32768).astype(dtype)


def _as_float(data):
    scale = {"int16": 2.0**-15, "int32": 2.0**-31}.get(data.dtype.name, 1.0)  # any byte order
    return data.astype(np.float64) * scale


# dtype, file, arguments -> what soundfile finds written.
WRITES = [
    ("int16", "x.wav", {}, "WAV", "PCM_16"),
    ("int32", "x.aiff", {}, "AIFF", "PCM_32"),
    ("float32", "x.wav", {}, "WAV", "FLOAT"),
    ("float64", "x.aifc", {}, "AIFF", "DOUBLE"),
    ("float32", "x.wav", dict(bits=16), "WAV", "PCM_16"),
    ("float64", "x.aiff", dict(subtype="PCM_24"), "AIFF", "PCM_24"),
    ("int16", "x.wav", dict(encoding="floating-point"), "WAV", "FLOAT"),
    ("int32", "x.out", dict(format="WAV", encoding="signed", bits=24), "WAV", "PCM_24"),
    ("int16", "x.wav", dict(subtype="PCM_U8"), "WAV", "PCM_U8"),
    (">i2", "x.aiff", {}, "AIFF", "PCM_16"),
]


@pytest.mark.parametrize("dtype,name,kwargs,format,subtype", WRITES)
@pytest.mark.parametrize("channels", [1, 2])
def test_soundfile_reads_what_write_wrote(tmp_path, dtype, name, kwargs, format, subtype,
                                          channels):
    data = _samples(dtype, (300, channels) if channels > 1 else (300,),
                    8 if subtype == "PCM_U8" else 16)
    path = tmp_path / name
    tavsound.write(path, data, 22050, **kwargs)
    found = sf.info(str(path))
    assert (found.format, found.subtype, found.samplerate, found.channels, found.frames) == (
        format, subtype, 22050, channels, 300)
    np.testing.assert_array_equal(sf.read(str(path))[0], _as_float(data))


@pytest.mark.parametrize("encoding,subtype", [("u-law", "ULAW"), ("a-law", "ALAW"),
                                              ("ima-adpcm", "IMA_ADPCM")])
def test_soundfile_decodes_lossy_writes_as_tavsound_does(tmp_path, encoding, subtype):
    path = tmp_path / "x.wav"
    tavsound.write(path, _samples("float32", (505, 2)), 8000, encoding=encoding)
    assert sf.info(str(path)).subtype == subtype
    np.testing.assert_array_equal(sf.read(str(path), dtype="int16")[0],
                                  tavsound.read(path, dtype="int16")[0])


def test_write_refusals_leave_nothing(tmp_path):
    data = _samples("int16", (10, 2))
    target = tmp_path / "kept.wav"
    target.write_bytes(b"earlier")
    for call, words in [
        (lambda: tavsound.write(target, data.astype(np.int64), 8000), "data must be of"),
        (lambda: tavsound.write(target, data.reshape(2, 5, 2), 8000), "frames x channels"),
        (lambda: tavsound.write(target, np.zeros((4, 0), np.int16), 8000), "frames x channels"),
        (lambda: tavsound.write(target, data, 8000.5), "whole number"),
        (lambda: tavsound.write(target, data, 8000, format="mp3"), "no output format 'mp3'"),
        (lambda: tavsound.write(tmp_path / "x.mp3", data, 8000), "cannot tell the format"),
        (lambda: tavsound.write(target, data, 8000, bits=12),
         r"\(encoding='signed-integer', bits=12 is not one of them\)"),
        (lambda: tavsound.write(target, data, 8000, encoding="x"), "the encoding is one of"),
        (lambda: tavsound.write(target, data, 8000, encoding="u"),
         "encoding 'u' names more than one"),
        (lambda: tavsound.write(target, data, 2**31), "whole number"),
        (lambda: tavsound.write(target, data, 8000, subtype="VORBIS"), "subtype 'VORBIS'"),
        (lambda: tavsound.write(target, data, 8000, subtype="PCM_16", bits=16), "not both"),
    ]:
        with pytest.raises(ValueError, match=words) as caught:
            call()
        assert isinstance(caught.value, tavsound.Error)
    assert target.read_bytes() == b"earlier"
    assert os.listdir(tmp_path) == ["kept.wav"]


def test_system_failures_are_the_builtin_errors_too(tmp_path):
    missing = str(tmp_path / "no" / "such.wav")
    for call in [lambda: tavsound.read(missing), lambda: tavsound.info(missing),
                 lambda: tavsound.SoundFile(missing),
                 lambda: tavsound.write(missing, np.zeros(4, np.int16), 8000)]:
        with pytest.raises(FileNotFoundError) as caught:
            call()
        e = caught.value
        assert isinstance(e, tavsound.Error) and e.errno == errno.ENOENT
        assert e.filename == missing and missing in str(e)
        again = pickle.loads(pickle.dumps(e))  # as a worker process hands it back
        assert (type(again), str(again), again.code, again.errno, again.filename) == (
            type(e), str(e), e.code, e.errno, e.filename)
    # A folder we may not write into (root writes into any but /sys).
    closed = tmp_path / "closed"
    closed.mkdir(mode=0o500)
    folder = "/sys/kernel" if os.geteuid() == 0 else str(closed)
    if not os.path.isdir(folder):
        pytest.skip("no folder to be refused in")
    with pytest.raises(PermissionError) as caught:
        tavsound.write(os.path.join(folder, "x.wav"), np.zeros(4, np.int16), 8000)
    assert isinstance(caught.value, tavsound.Error) and caught.value.errno == errno.EACCES


def test_a_resource_file_of_several_sounds(tmp_path):
    path = tmp_path / "Sounds.rsrc"
    run = run_tool("pack", "-o", str(path), fixture("snd/standard_8bit_mono.snd"), STEREO)
    assert run.returncode == 0, run.stderr
    described = tavsound.info(path)
    assert described == json.loads(run_tool("info", "--json", str(path)).stdout)
    assert [d["resource"]["id"] for d in described] == [128, 129]
    with tavsound.SoundFile(path, resource=129) as f:
        np.testing.assert_array_equal(f.read(dtype="int32"), sf.read(STEREO, dtype="int32")[0])
    with pytest.raises(tavsound.Error) as caught:
        tavsound.read(path)
    assert "resource=ID" in str(caught.value) and "--resource" not in str(caught.value)
