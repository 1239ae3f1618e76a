"""Sound files through the tavsound module, the way python-soundfile reads
and writes them: read() and write() numpy arrays, blocks() of a long sound,
a SoundFile to read and seek in; besides, info() and convert() as the tool
gives them. A thin layer over libtavsound (ctypes).

Every failure raises tavsound.Error with the library's result code and
message; a missing file is also a FileNotFoundError, a refused one a
PermissionError, a wrong value a ValueError. Paths are str or os.PathLike;
bytes (bytearray, memoryview) are always sound data."""

from __future__ import annotations

import codecs
import ctypes
import errno as _errno
import json
import os
import re
import threading
from typing import Any, Iterator, NamedTuple, Optional, Union

import numpy as np

__all__ = [
    "Error", "NotFoundError", "PermissionDeniedError", "InvalidArgumentError",
    "info", "read", "write", "blocks", "SoundFile", "Marker", "convert", "resources", "plan",
    "library_path",
    "SEEK_SET", "SEEK_CUR", "SEEK_END",
]

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]
Resource = Union[int, str, bytes, None]

SEEK_SET, SEEK_CUR, SEEK_END = os.SEEK_SET, os.SEEK_CUR, os.SEEK_END

_FAILED = 0x80040001  # kResultFailed


class Error(Exception):
    """A failure of libtavsound: code is its result code, name the code's
    name, message what went wrong."""

    def __init__(self, code: int, message: str) -> None:
        self.code = code
        self.name = _lib().tav_result_name(code).decode()
        self.message = message
        super().__init__(f"{message} [{self.name}]")

    def __str__(self) -> str:
        return f"{self.message} [{self.name}]"

    def __reduce__(self):
        # Whole across processes (multiprocessing, a cluster's workers).
        system = {k: getattr(self, k) for k in ("errno", "strerror", "filename")
                  if isinstance(self, OSError)}
        return _restore, (type(self), self.code, self.message, {**self.__dict__, **system})


def _restore(kind, code, message, state):
    error = kind.__new__(kind)
    error.args = (f"{message} [{state.get('name', '')}]",)
    for key, value in state.items():
        setattr(error, key, value)
    return error


class _SystemError(Error):
    def __init__(self, code: int, message: str, number: int,
                 filename: Optional[str] = None) -> None:
        super().__init__(code, message)
        # What an OSError of the system carries.
        self.errno = number
        self.strerror = os.strerror(number)
        self.filename = filename


class NotFoundError(_SystemError, FileNotFoundError):
    """A file (or a folder on its path) that is not there."""


class PermissionDeniedError(_SystemError, PermissionError):
    """A file the system does not let us read or write."""


class InvalidArgumentError(Error, ValueError):
    """A value passed that cannot be: a dtype, a format, an encoding, a
    width, a frame, a NUL in a name."""

    def __init__(self, message: str, code: int = _FAILED) -> None:
        super().__init__(code, message)


class _Info(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("container", ctypes.c_char_p),
        ("encoding", ctypes.c_char_p),
        ("sample_rate", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("bits_per_sample", ctypes.c_int32),
        ("frames", ctypes.c_uint32),
        ("duration_seconds", ctypes.c_double),
        ("data_offset", ctypes.c_uint32),
        ("data_size", ctypes.c_uint32),
        ("block_align", ctypes.c_int32),
        ("has_loop", ctypes.c_int32),
        ("loop_start_frame", ctypes.c_uint32),
        ("loop_end_frame", ctypes.c_uint32),
        ("marker_count", ctypes.c_uint32),
    ]


class _Marker(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("id", ctypes.c_int32), ("frame", ctypes.c_uint32),
                ("label", ctypes.c_char_p), ("outside", ctypes.c_int32)]


class Marker(NamedTuple):
    """A marker of a sound, as info() lists it: outside is True for one past
    the sound's last frame, which a conversion drops."""
    id: int
    frame: int
    label: str
    outside: bool


# A label's bytes that are not UTF-8 become the code points of their values,
# as in info()'s JSON.
codecs.register_error("tavsound.bytes", lambda e: (
    "".join(chr(b) for b in e.object[e.start:e.end]), e.end))


class _ConvertOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("to", ctypes.c_char_p), ("pcm", ctypes.c_int32),
                ("encoding", ctypes.c_char_p), ("bits", ctypes.c_int32),
                ("dither", ctypes.c_int32), ("fast", ctypes.c_int32), ("rate", ctypes.c_double),
                ("quality", ctypes.c_char_p), ("channels", ctypes.c_int32),
                ("gain", ctypes.c_int32), ("gain_db", ctypes.c_double),
                ("norm", ctypes.c_int32), ("norm_dbfs", ctypes.c_double),
                ("compression", ctypes.c_int32), ("compression_level", ctypes.c_int32)]


class _PlanOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("out_dir", ctypes.c_char_p), ("to", ctypes.c_char_p),
                ("recursive", ctypes.c_int32), ("name_by_id", ctypes.c_int32),
                ("resource", ctypes.c_char_p), ("images", ctypes.c_int32)]


# numpy's sample types and libtavsound's tav_sample_format.
_SAMPLES = {np.dtype(np.int16): 1, np.dtype(np.int32): 2, np.dtype(np.float32): 3,
            np.dtype(np.float64): 4}
_TAV_ERROR_ARGUMENT = 1

# python-soundfile's subtypes as the encoding and width they name.
_SUBTYPES = {
    "PCM_S8": ("signed-integer", 8), "PCM_U8": ("unsigned-integer", 8),
    "PCM_16": ("signed-integer", 16), "PCM_24": ("signed-integer", 24),
    "PCM_32": ("signed-integer", 32), "FLOAT": ("floating-point", 32),
    "DOUBLE": ("floating-point", 64), "ULAW": ("u-law", 0), "ALAW": ("a-law", 0),
    "IMA_ADPCM": ("ima-adpcm", 0),
}


def library_path() -> str:
    """Where libtavsound is: $TAVSOUND_LIBRARY, else where the installation
    put it relative to this package."""
    env = os.environ.get("TAVSOUND_LIBRARY")
    if env:
        return env
    try:
        from . import _installed

        return os.path.normpath(os.path.join(os.path.dirname(__file__), _installed.LIBRARY))
    except ImportError:
        return "libtavsound.so.0.2"  # the soname


_loaded = None
_load_lock = threading.Lock()


def _lib():
    global _loaded
    with _load_lock:
        if _loaded is None:
            lib = ctypes.CDLL(library_path())
            p, u32, sz, i32 = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_int32
            u64 = ctypes.c_uint64
            for name, res, args in [
                ("tav_last_error", ctypes.c_char_p, []),
                ("tav_last_error_kind", i32, []),
                ("tav_result_name", ctypes.c_char_p, [u32]),
                ("tav_version", ctypes.c_char_p, []),
                ("tav_free", None, [p]),
                ("tav_host_new", u32, [ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_host_free", None, [p]),
                ("tav_sound_open_file", u32, [p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_open_memory", u32, [p, p, sz, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_open_samples", u32,
                 [p, i32, p, sz, i32, i32, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_free", None, [p]),
                ("tav_sound_info", u32, [p, ctypes.POINTER(_Info)]),
                ("tav_sound_rate", u32, [p, ctypes.POINTER(ctypes.c_double)]),
                ("tav_sound_marker", u32, [p, u32, ctypes.POINTER(_Marker)]),
                ("tav_sound_info_json", u32, [p, ctypes.POINTER(p)]),
                ("tav_sound_warnings", u32, [p, ctypes.POINTER(p)]),
                ("tav_resources_json", u32, [p, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_read", u32, [p, i32, p, sz, ctypes.POINTER(sz)]),
                ("tav_sound_seek", u32, [p, u64, ctypes.POINTER(u64)]),
                ("tav_sound_convert_file", u32, [p, ctypes.c_char_p, ctypes.POINTER(_ConvertOptions)]),
                ("tav_sound_open_volume", u32,
                 [p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_plan_json", u32,
                 [ctypes.POINTER(ctypes.c_char_p), sz, ctypes.POINTER(_PlanOptions),
                  ctypes.POINTER(p)]),
                ("tav_sound_convert_memory", u32,
                 [p, ctypes.POINTER(_ConvertOptions), ctypes.POINTER(p), ctypes.POINTER(sz)]),
            ]:
                f = getattr(lib, name)
                f.restype, f.argtypes = res, args
            _loaded = lib
        return _loaded


def _python_words(message: str) -> str:
    """The library's message with the tool's option names as this package's
    arguments."""
    message = message.replace("not a sound this tool reads", "not a sound tavsound reads")
    message = message.replace("pick one with --resource ID", "pick one with resource=ID")
    message = message.replace("--resource needs a resource file", "resource= needs a resource file")
    message = re.sub(r"\(-e (\S+)(?: -b (\d+))? is not one of them\)",
                     lambda m: f"(encoding='{m[1]}'" + (f", bits={m[2]}" if m[2] else "")
                     + " is not one of them)", message)
    message = re.sub(r"^-e (\S+) names more than one", r"encoding '\1' names more than one",
                     message)
    return message.replace("-e needs signed-integer", "the encoding is one of signed-integer")


# The system's failures by the reason the library ends its message with.
_SYSTEM = [(_errno.ENOENT, NotFoundError), (_errno.ENOTDIR, NotFoundError),
           (_errno.EACCES, PermissionDeniedError), (_errno.EPERM, PermissionDeniedError)]


def _check(code: int, filename: Any = None) -> None:
    if code == 0:
        return
    lib = _lib()
    message = _python_words(lib.tav_last_error().decode("utf-8", "replace"))
    if lib.tav_last_error_kind() == _TAV_ERROR_ARGUMENT:
        raise InvalidArgumentError(message, code)
    for number, kind in _SYSTEM:
        if message.endswith(": " + os.strerror(number)):
            raise kind(code, message, number, filename)
    raise Error(code, message)


# One host per thread: a host is used by one thread at a time.
_hosts = threading.local()


def _host():
    """This thread's host; its sounds keep it alive, since they must be freed
    before it."""
    host = getattr(_hosts, "host", None)
    if host is None:
        lib = _lib()
        handle = ctypes.c_void_p()
        module = os.environ.get("TAVSOUND_MODULE")
        _check(lib.tav_host_new(os.fsencode(module) if module else None, ctypes.byref(handle)))
        host = _hosts.host = _Host(handle)
    return host


class _Host:
    def __init__(self, handle):
        self.handle = handle
        self._free = _lib().tav_host_free

    def __del__(self):
        self._free(self.handle)


def _no_nul(encoded, what, value):
    # C strings end at a NUL: the rest would be dropped silently.
    if b"\0" in encoded:
        raise InvalidArgumentError(f"{what} holds a NUL character: {value!r}")
    return encoded


def _path(path, what="path"):
    """A path as the library takes it: str or os.PathLike; bytes are sound data."""
    if isinstance(path, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} must be a str or os.PathLike path; bytes are sound data")
    try:
        encoded = os.fsencode(path)
    except UnicodeEncodeError as e:
        raise InvalidArgumentError(
            f"{path!r}: the {what} cannot be encoded as a file name ({e.reason})") from None
    return _no_nul(encoded, what, path)


def _text(value, what):
    """A text argument (a format name, a resource name) as UTF-8."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    try:
        encoded = value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise InvalidArgumentError(
            f"{what} {value!r} cannot be encoded as UTF-8 ({e.reason})") from None
    return _no_nul(encoded, what, value)


def _resource(resource):
    """A resource selector: an id (int) or a name (str, or its bytes)."""
    if resource is None:
        return None
    if isinstance(resource, int) and not isinstance(resource, bool):
        return str(resource).encode()
    if isinstance(resource, str):
        return _text(resource, "resource")
    if isinstance(resource, (bytes, bytearray)):
        return _no_nul(bytes(resource), "resource", resource)
    raise TypeError(f"resource must be an id (int) or a name (str), not {type(resource).__name__}")


def _dtype(dtype) -> np.dtype:
    try:
        dt = np.dtype(dtype)
    except TypeError:
        dt = None
    if dt not in _SAMPLES:
        raise InvalidArgumentError(
            f"dtype must be float64, float32, int32 or int16, not {dtype!r}")
    return dt


def _json(call, *args, filename=None):
    """The JSON text a tav_*_json call hands out, parsed."""
    text = ctypes.c_void_p()
    _check(call(*args, ctypes.byref(text)), filename)
    try:
        return json.loads(ctypes.string_at(text).decode("utf-8"))
    finally:
        _lib().tav_free(text)


class _Sound:
    """An open sound and where its next read starts; freed by close(), or
    when dropped."""

    def __init__(self, source=None, resource=None, samples=None, rate=0, volume_path=None):
        lib = _lib()
        self.handle = None
        self.position = 0
        self._free = lib.tav_sound_free
        self._host = _host()
        handle = ctypes.c_void_p()
        if samples is not None:
            _check(lib.tav_sound_open_samples(
                self._host.handle, _SAMPLES[samples.dtype], samples.ctypes.data,
                samples.shape[0], samples.shape[1], rate, b"(samples)", ctypes.byref(handle)))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            _check(lib.tav_sound_open_memory(self._host.handle, data, len(data), b"(memory)",
                                             ctypes.byref(handle)))
        elif volume_path is not None:
            if isinstance(source, (bytes, bytearray, memoryview)):
                raise TypeError("volume_path goes with a disk image's path, not bytes")
            _check(lib.tav_sound_open_volume(self._host.handle, _path(source),
                                             _text(volume_path, "volume_path"),
                                             _resource(resource), ctypes.byref(handle)), source)
        else:
            _check(lib.tav_sound_open_file(self._host.handle, _path(source), _resource(resource),
                                           ctypes.byref(handle)), source)
        self.handle = handle

    def close(self):
        if self.handle:
            self._free(self.handle)
            self.handle = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def describe(self):
        return _json(_lib().tav_sound_info_json, self.handle)

    def header(self):
        i = _Info(size=ctypes.sizeof(_Info))
        _check(_lib().tav_sound_info(self.handle, ctypes.byref(i)))
        return i

    def markers(self, count):
        found = []
        for index in range(count):
            m = _Marker(size=ctypes.sizeof(_Marker))
            _check(_lib().tav_sound_marker(self.handle, index, ctypes.byref(m)))
            found.append(Marker(m.id, m.frame, (m.label or b"").decode("utf-8", "tavsound.bytes"),
                                m.outside != 0))
        return found

    def rate(self):
        r = ctypes.c_double()
        _check(_lib().tav_sound_rate(self.handle, ctypes.byref(r)))
        return r.value

    def read_into(self, out: np.ndarray) -> int:
        """Fills the rows of out (C-contiguous, frames x channels) from where
        the last read ended; the frames read, fewer at the end."""
        lib = _lib()
        got = ctypes.c_size_t()
        done = 0
        while done < out.shape[0]:
            view = out[done:]
            _check(lib.tav_sound_read(self.handle, _SAMPLES[out.dtype], view.ctypes.data,
                                      view.shape[0], ctypes.byref(got)))
            if got.value == 0:
                break
            done += got.value
        self.position += done
        return done

    def read_all(self, dt: np.dtype, channels: int, expected: int) -> np.ndarray:
        """Every frame left, frames x channels."""
        out = np.empty((max(expected, 0), channels), dtype=dt)
        done = self.read_into(out)
        while done == out.shape[0]:
            more = np.empty((max(4096, done // 2), channels), dtype=dt)
            got = self.read_into(more)
            if got == 0:
                break
            out = np.concatenate([out[:done], more[:got]])
            done = out.shape[0]
        return out[:done].copy() if done != out.shape[0] else out

    def seek(self, frame: int) -> int:
        at = ctypes.c_uint64()
        _check(_lib().tav_sound_seek(self.handle, frame, ctypes.byref(at)))
        self.position = at.value
        return self.position


class SoundFile:
    """An open sound to read from, as python-soundfile's SoundFile in mode
    'r': frames, samplerate, channels; read(), seek(), tell(), blocks().
    Use it in a with-block, or close() it, and from one thread at a time.
    Seeking back starts the decoding again from the first frame; seeking
    forward decodes and drops the frames between, a block at a time.

    source is a path (str or os.PathLike) or the bytes of a sound; resource
    picks one snd resource of a resource file (its id or its name)."""

    def __init__(self, source: Source, mode: str = "r", resource: Resource = None) -> None:
        if mode != "r":
            raise InvalidArgumentError(
                f"mode {mode!r}: a SoundFile only reads; write() makes files")
        self._sound = _Sound(source, resource)
        h = self._sound.header()
        self.name: str = ("(memory)" if isinstance(source, (bytes, bytearray, memoryview))
                          else os.fsdecode(source))
        self.mode = mode
        self.frames: int = h.frames
        self.channels: int = h.channels
        self.samplerate: int = h.sample_rate
        # The rate with its fraction (22254.545... Hz for the classic Mac rate).
        self.exact_samplerate: float = self._sound.rate()
        self.container: str = h.container.decode()
        self.encoding: str = h.encoding.decode()
        self.bits: int = h.bits_per_sample
        # Every marker in the file's order, the loops' among them.
        self.markers: list = self._sound.markers(h.marker_count)

    @property
    def closed(self) -> bool:
        return self._sound.handle is None

    def _open(self) -> _Sound:
        if self.closed:
            raise InvalidArgumentError(f"{self.name}: the SoundFile is closed")
        return self._sound

    def close(self) -> None:
        """Frees the sound; reading after is an error."""
        self._sound.close()

    def __enter__(self) -> "SoundFile":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __len__(self) -> int:
        return self.frames

    def __repr__(self) -> str:
        return (f"SoundFile({self.name!r}, mode='r', samplerate={self.samplerate}, "
                f"channels={self.channels}, frames={self.frames}, container={self.container!r}, "
                f"encoding={self.encoding!r})")

    def seekable(self) -> bool:
        """Always: every sound can be read again from its start."""
        return True

    def describe(self) -> dict:
        """What info() tells of this sound."""
        return self._open().describe()

    def tell(self) -> int:
        """The frame the next read starts at."""
        return self._open().position

    def seek(self, frames: int, whence: int = SEEK_SET) -> int:
        """Moves to a frame, from the start (SEEK_SET), from here (SEEK_CUR)
        or from the end (SEEK_END); the frame moved to."""
        sound = self._open()
        base = {SEEK_SET: 0, SEEK_CUR: sound.position, SEEK_END: self.frames}.get(whence)
        if base is None:
            raise InvalidArgumentError(
                f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        target = base + int(frames)
        if not 0 <= target <= self.frames:
            raise InvalidArgumentError(
                f"{self.name}: cannot seek to frame {target} (the sound has {self.frames})")
        return sound.seek(target)

    def _left(self, frames: int, fill_value) -> int:
        left = max(self.frames - self._open().position, 0)
        if frames < 0 or (frames > left and fill_value is None):
            return left
        return frames

    def _empty(self, frames: int, always_2d: bool, dtype) -> np.ndarray:
        shape = (frames, self.channels) if always_2d or self.channels > 1 else (frames,)
        return np.empty(shape, dtype=_dtype(dtype), order="C")

    def read(self, frames: int = -1, dtype: Any = "float64", always_2d: bool = False,
             fill_value: Optional[float] = None, out: Optional[np.ndarray] = None) -> np.ndarray:
        """The next frames (all that are left when negative) as an array:
        frames x channels, or one dimension for a mono sound unless
        always_2d. dtype: float64, float32 (in [-1, 1), 16-bit samples scaled
        by 1/32768 and so on), int32 or int16 (full scale). Fewer frames are
        left than asked: the array is shorter, or filled up with fill_value.
        With out, the frames go into it (its length when frames is negative)
        and it, or the part read, is returned."""
        sound = self._open()
        if out is None:
            frames = self._left(frames, fill_value)
            out = self._empty(frames, always_2d, dtype)
        else:
            _dtype(out.dtype)
            if frames < 0 or frames > len(out):
                frames = len(out)
            if not out.flags.c_contiguous or out.shape[1:] not in [(), (self.channels,)] or (
                    out.ndim == 1 and self.channels != 1):
                raise InvalidArgumentError(
                    f"out must be a C-contiguous array of frames x {self.channels} channels")
        rows = out.reshape(out.shape[0], self.channels)
        got = sound.read_into(rows[:frames])
        if got < len(out):
            if fill_value is None:
                return out[:got]
            out[got:] = fill_value
        return out

    def blocks(self, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1,
               dtype: Any = "float64", always_2d: bool = False,
               fill_value: Optional[float] = None,
               out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
        """The next frames (all that are left when negative) in blocks of
        blocksize frames, each block starting overlap frames before the end
        of the one before; the last block is shorter unless fill_value fills
        it up. With out, each block is read into out (its length the block
        size) and out is yielded."""
        if out is None:
            if blocksize is None:
                raise TypeError("one of blocksize and out is needed")
            out = self._empty(blocksize, always_2d, dtype)
            copy = True
        else:
            if blocksize is not None:
                raise TypeError("only one of blocksize and out may be given")
            blocksize = len(out)
            copy = False
        if not 0 <= overlap < blocksize:
            raise InvalidArgumentError(
                f"overlap must be at least 0 and below the block size {blocksize}, not {overlap}")
        memory = None
        frames = self._left(frames, fill_value)
        while frames > 0:
            offset = 0
            if memory is not None:
                offset = len(memory)
                out[:offset] = memory
            wanted = min(blocksize - offset, frames)
            self.read(wanted, out.dtype, always_2d, fill_value, out[offset:])
            if overlap:
                memory = np.copy(out[-overlap:])
            block = out if fill_value is not None else out[:offset + wanted]
            yield np.copy(block) if copy else block
            frames -= wanted


def _prepare(f: SoundFile, frames: int, start: int, stop: Optional[int]) -> int:
    """Seeks f to start and gives the frames to read, as python-soundfile
    takes start, stop and frames (negative start and stop from the end)."""
    if frames >= 0 and stop is not None:
        raise TypeError("only one of frames and stop may be given")
    start, stop, _ = slice(start, stop).indices(f.frames)
    stop = max(stop, start)
    if frames < 0:
        frames = stop - start
    f.seek(start)
    return frames


def read(path: Source, frames: int = -1, start: int = 0, stop: Optional[int] = None,
         dtype: Any = "float64", always_2d: bool = False, fill_value: Optional[float] = None,
         out: Optional[np.ndarray] = None, resource: Resource = None,
         exact_rate: bool = False) -> tuple[np.ndarray, Union[int, float]]:
    """The decoded samples and the sample rate, as python-soundfile's read():
    frames frames (all when negative) from frame start (or up to stop;
    negative ones count from the end); an array of frames x channels, or of
    one dimension for a mono sound unless always_2d. dtype: float64,
    float32 (in [-1, 1): 16-bit samples scaled by 1/32768, and so on), int32
    or int16 (full scale: 8-bit data in the top byte, wider data cut to the
    top 16 bits). The frames before start are decoded and dropped a block at
    a time, never held. fill_value and out as in SoundFile.read.

    The rate is its whole number of Hz; with exact_rate, a float with its
    fraction (22254.545... for the classic Mac rate). resource picks one snd
    resource of a resource file. path may be the bytes of a sound."""
    if isinstance(frames, (str, np.dtype, type)):  # read(path, dtype), as before frames came
        frames, dtype = -1, frames
    dt = _dtype(dtype)
    with SoundFile(path, resource=resource) as f:
        rate = f.exact_samplerate if exact_rate else f.samplerate
        if frames < 0 and stop is None and start == 0 and out is None and fill_value is None:
            # The whole sound, even where it holds more than its header says.
            data = f._open().read_all(dt, f.channels, f.frames)
            return (data if always_2d or f.channels > 1 else data.reshape(-1)), rate
        frames = _prepare(f, frames, start, stop)
        return f.read(frames, dt, always_2d, fill_value, out), rate


def blocks(path: Source, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1,
           start: int = 0, stop: Optional[int] = None, dtype: Any = "float64",
           always_2d: bool = False, fill_value: Optional[float] = None,
           out: Optional[np.ndarray] = None,
           resource: Resource = None) -> Iterator[np.ndarray]:
    """The sound in blocks, as python-soundfile's blocks(): start, stop and
    frames pick the frames as in read(), then SoundFile.blocks() yields them.
    Only a block is decoded at a time."""
    with SoundFile(path, resource=resource) as f:
        frames = _prepare(f, frames, start, stop)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


def _encoding(encoding, bits, subtype):
    """The encoding name and width to ask for (None, 0: the source's)."""
    if subtype is not None:
        if encoding is not None or bits is not None:
            raise InvalidArgumentError("give subtype, or encoding and bits, not both")
        if not isinstance(subtype, str) or subtype.upper() not in _SUBTYPES:
            raise InvalidArgumentError(
                f"subtype {subtype!r} is not one of {', '.join(_SUBTYPES)}")
        encoding, bits = _SUBTYPES[subtype.upper()]
    if bits is not None and (isinstance(bits, bool) or not isinstance(bits, int) or bits < 0):
        raise InvalidArgumentError(f"bits must be a width such as 8, 16, 24 or 32, not {bits!r}")
    return (_text(encoding, "encoding") if encoding is not None else None), (bits or 0)


def _options(to, pcm=False, encoding=None, bits=0, compression=None):
    options = _ConvertOptions(ctypes.sizeof(_ConvertOptions),
                              _text(to, "format") if to else None, 1 if pcm else 0, encoding, bits)
    if compression is not None:
        if isinstance(compression, bool) or not isinstance(compression, int):
            raise InvalidArgumentError(
                f"compression must be a level from 0 to 8, not {compression!r}")
        # The library checks the level and the target, as the tool does.
        options.compression = 1
        options.compression_level = max(-1, min(compression, 2**31 - 1))
    return options


def write(path: Union[str, "os.PathLike[str]"], data: Any, samplerate: int,
          format: Optional[str] = None, encoding: Optional[str] = None,
          bits: Optional[int] = None, *, subtype: Optional[str] = None) -> None:
    """Writes a numpy array of frames (frames x channels, or one dimension
    for mono) into the file at path, as python-soundfile's write() does. The
    file is replaced only when the whole sound is written.

    format: "wav", "aiff", "aifc", "snd", "au", "caf", "rifx", "sd2", "flac" or "gsm" in any
    case (None: from the extension, as `tavsound convert` takes it). encoding and bits as
    `tavsound convert -e ENC -b BITS` takes them ("signed-integer",
    "unsigned-integer", "floating-point", "u-law", "a-law", "ima-adpcm", or a
    unique start of one), or subtype as python-soundfile names them
    ("PCM_16", "PCM_24", "FLOAT", "ULAW", ...). Without them the dtype
    decides, with nothing lost: int16 and int32 arrays become 16- and 32-bit
    PCM, float32 and float64 ones 32- and 64-bit float (full scale +-1.0)."""
    target = _path(path)
    samples = np.asarray(data)
    if samples.dtype.newbyteorder("=") in _SAMPLES and samples.dtype not in _SAMPLES:
        samples = samples.astype(samples.dtype.newbyteorder("="))  # big-endian samples
    if samples.dtype not in _SAMPLES:
        raise InvalidArgumentError(
            f"data must be of float64, float32, int32 or int16, not {samples.dtype}")
    if samples.ndim == 1:
        samples = samples.reshape(-1, 1)
    if samples.ndim != 2 or samples.shape[1] < 1:
        raise InvalidArgumentError(
            f"data must be frames or frames x channels, not of the shape {np.shape(data)}")
    if isinstance(samplerate, bool) or int(samplerate) != samplerate or \
            not 1 <= samplerate < 2**31:
        raise InvalidArgumentError(f"samplerate must be a whole number of Hz, not {samplerate!r}")
    name, width = _encoding(encoding, bits, subtype)
    options = _options(format, False, name, width)
    samples = np.ascontiguousarray(samples)
    with _Sound(samples=samples, rate=int(samplerate)) as s:
        _check(_lib().tav_sound_convert_file(s.handle, target, ctypes.byref(options)), path)


def info(path: Source, resource: Resource = None) -> Union[dict, list]:
    """The description `tavsound info --json` gives of a sound file (or of
    bytes in memory), as a dict. Of a resource file of several snd resources
    without resource, a list of them all (each dict with its "resource" id
    and name). resource picks one snd resource (its id, else its name,
    refused when several share it); a resource file of one snd resource
    needs none."""
    try:
        with _Sound(path, resource) as s:
            return s.describe()
    except Error as failure:
        if resource is not None or isinstance(path, (bytes, bytearray, memoryview)) \
                or isinstance(failure, (_SystemError, InvalidArgumentError)):
            raise
        try:
            listed = resources(path)
        except Error:
            raise failure from None
        if len(listed) < 2:
            raise
    file = os.fsdecode(path)
    described = []
    for entry in listed:
        entry = dict(entry)
        head = {"file": file, "resource": {"id": entry.pop("id"), "name": entry.pop("name")}}
        entry.pop("shares_body_with", None)
        described.append({**head, **entry})
    return described


def convert(src: Source, dst: Union[str, "os.PathLike[str]", None] = None,
            to: Optional[str] = None, pcm: bool = False, resource: Resource = None,
            encoding: Optional[str] = None, bits: Optional[int] = None,
            volume_path: Optional[str] = None,
            warnings: Optional[list] = None,
            compression: Optional[int] = None) -> Optional[bytes]:
    """Converts src as `tavsound convert` does: into the file dst (replaced
    only on success; the format from to, else from dst's extension), or,
    with dst None, into memory, returning the bytes (to is needed).
    encoding and bits as write() takes them; compression is FLAC's level, 0
    to 8, as `tavsound convert --compression N` takes it (None: the default;
    other targets refuse it). With volume_path, src is a
    disk image and the sound that file's data fork (or its snd resource
    resource) on it ("Volume:Folder:File", as plan() gives it). With a list
    as warnings, what the conversion warns of is appended to it, a line each
    as the tool tells it ("NAME: warning: ...")."""
    lib = _lib()
    name, width = _encoding(encoding, bits, None)
    options = _options(to, pcm, name, width, compression)
    target = None if dst is None else _path(dst, "dst")
    with _Sound(src, resource, volume_path=volume_path) as s:
        if target is not None:
            _check(lib.tav_sound_convert_file(s.handle, target, ctypes.byref(options)), dst)
            result = None
        else:
            data, size = ctypes.c_void_p(), ctypes.c_size_t()
            _check(lib.tav_sound_convert_memory(s.handle, ctypes.byref(options),
                                                ctypes.byref(data), ctypes.byref(size)))
            try:
                result = ctypes.string_at(data, size.value)
            finally:
                lib.tav_free(data)
        if warnings is not None:
            text = ctypes.c_void_p()
            _check(lib.tav_sound_warnings(s.handle, ctypes.byref(text)))
            try:
                warnings.extend(ctypes.string_at(text).decode("utf-8", "replace").splitlines())
            finally:
                lib.tav_free(text)
        return result


def resources(path: Union[str, "os.PathLike[str]"]) -> list:
    """The snd resources of a resource file (a bare fork, a wrapper around
    one, or a file with its fork beside it): a list of dicts with the id, the
    name and what info tells of each, as `tavsound list --json` lists them.
    path is a path (str or os.PathLike), never bytes."""
    return _json(_lib().tav_resources_json, _host().handle, _path(path), filename=path)


def plan(inputs, out_dir: Union[str, "os.PathLike[str]"], to: str, recursive: bool = False,
         name_by: str = "name", resource: Resource = None, images: bool = False) -> dict:
    """The outputs `tavsound convert --to TO --out-dir OUT_DIR [-R]` would
    write for inputs (files and folders), named as it names them, without
    writing any: {"outputs": [...], "skipped": N, "notes": [...]}. Each
    output, one a sound in convert's order, has "input" (the file),
    "label", "resource" (an snd resource's id, or None), "output" (its
    path), "ok" (False with "step", "code", "reason" and "message": not to
    be made) and "same_body" (ids of resources it is written for). With
    images, a disk image gives the sounds of its files, each with its
    "volume_path" (for convert), named in a folder of the image's name
    that mirrors the volume's folders; without, one is refused as the tool
    refuses it."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        raise TypeError("inputs must be a list of paths")
    if name_by not in ("name", "id"):
        raise InvalidArgumentError(f"name_by must be 'name' or 'id', not {name_by!r}")
    names = [_path(i, "input") for i in inputs]
    array = (ctypes.c_char_p * max(len(names), 1))(*names)
    options = _PlanOptions(ctypes.sizeof(_PlanOptions), _path(out_dir, "out_dir"),
                           _text(to, "to"), 1 if recursive else 0, 1 if name_by == "id" else 0,
                           _resource(resource), 1 if images else 0)
    return _json(_lib().tav_plan_json, array, len(names), ctypes.byref(options))
