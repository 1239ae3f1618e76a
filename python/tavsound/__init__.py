"""Sound files through the tavsound module: describe, read as numpy arrays,
convert. A thin layer over libtavsound (ctypes); every failure raises
tavsound.Error with the library's result code and message. Paths are str or
os.PathLike; bytes (bytearray, memoryview) are always sound data."""

import ctypes
import json
import os
import threading

import numpy as np

__all__ = ["Error", "info", "read", "convert", "resources", "library_path"]


class Error(Exception):
    """A failure of libtavsound: code is its result code, name the code's
    name, message what went wrong."""

    def __init__(self, code, message):
        self.code = code
        self.name = _lib().tav_result_name(code).decode()
        self.message = message
        super().__init__(f"{message} [{self.name}]")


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


class _ConvertOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("to", ctypes.c_char_p), ("pcm", ctypes.c_int32)]


_SAMPLES = {np.dtype(np.int16): 1, np.dtype(np.int32): 2, np.dtype(np.float32): 3}


def library_path():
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
            p, u32, sz = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_size_t
            for name, res, args in [
                ("tav_last_error", ctypes.c_char_p, []),
                ("tav_result_name", ctypes.c_char_p, [u32]),
                ("tav_version", ctypes.c_char_p, []),
                ("tav_free", None, [p]),
                ("tav_host_new", u32, [ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_host_free", None, [p]),
                ("tav_sound_open_file", u32, [p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_open_memory", u32, [p, p, sz, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_free", None, [p]),
                ("tav_sound_info", u32, [p, ctypes.POINTER(_Info)]),
                ("tav_sound_rate", u32, [p, ctypes.POINTER(ctypes.c_double)]),
                ("tav_sound_info_json", u32, [p, ctypes.POINTER(p)]),
                ("tav_resources_json", u32, [p, ctypes.c_char_p, ctypes.POINTER(p)]),
                ("tav_sound_read", u32, [p, ctypes.c_int32, p, sz, ctypes.POINTER(sz)]),
                ("tav_sound_convert_file", u32, [p, ctypes.c_char_p, ctypes.POINTER(_ConvertOptions)]),
                ("tav_sound_convert_memory", u32,
                 [p, ctypes.POINTER(_ConvertOptions), ctypes.POINTER(p), ctypes.POINTER(sz)]),
            ]:
                f = getattr(lib, name)
                f.restype, f.argtypes = res, args
            _loaded = lib
        return _loaded


def _check(code):
    if code != 0:
        raise Error(code, _lib().tav_last_error().decode("utf-8", "replace"))


# One host per thread: a host is used by one thread at a time.
_hosts = threading.local()


def _host():
    host = getattr(_hosts, "host", None)
    if host is None:
        lib = _lib()
        handle = ctypes.c_void_p()
        module = os.environ.get("TAVSOUND_MODULE")
        _check(lib.tav_host_new(os.fsencode(module) if module else None, ctypes.byref(handle)))
        host = _hosts.host = _Host(handle)
    return host.handle


class _Host:
    def __init__(self, handle):
        self.handle = handle
        self._free = _lib().tav_host_free

    def __del__(self):
        self._free(self.handle)


_FAILED = 0x80040001  # kResultFailed


def _no_nul(encoded, what, value):
    # C strings end at a NUL: the rest would be dropped silently.
    if b"\0" in encoded:
        raise ValueError(f"{what} holds a NUL character: {value!r}")
    return encoded


def _path(path, what="path"):
    """A path as the library takes it: str or os.PathLike; bytes are sound data."""
    if isinstance(path, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} must be a str or os.PathLike path; bytes are sound data")
    try:
        encoded = os.fsencode(path)
    except UnicodeEncodeError as e:
        raise Error(_FAILED,
                    f"{path!r}: the {what} cannot be encoded as a file name ({e.reason})") from None
    return _no_nul(encoded, what, path)


def _text(value, what):
    """A text argument (a format name, a resource name) as UTF-8."""
    try:
        encoded = value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise Error(_FAILED, f"{what} {value!r} cannot be encoded as UTF-8 ({e.reason})") from None
    return _no_nul(encoded, what, value)


def _resource(resource):
    """A --resource selector: an id (int) or a name (str, or its bytes)."""
    if resource is None:
        return None
    if isinstance(resource, int) and not isinstance(resource, bool):
        return str(resource).encode()
    if isinstance(resource, str):
        return _text(resource, "resource")
    if isinstance(resource, (bytes, bytearray)):
        return _no_nul(bytes(resource), "resource", resource)
    raise TypeError(f"resource must be an id (int) or a name (str), not {type(resource).__name__}")


def _json(call, *args):
    """The JSON text a tav_*_json call hands out, parsed."""
    text = ctypes.c_void_p()
    _check(call(*args, ctypes.byref(text)))
    try:
        return json.loads(ctypes.string_at(text).decode("utf-8"))
    finally:
        _lib().tav_free(text)


class _Sound:
    """An open sound; freed when the with-block ends."""

    def __init__(self, source, resource=None):
        lib = _lib()
        self.handle = ctypes.c_void_p()
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            _check(lib.tav_sound_open_memory(_host(), data, len(data), b"(memory)",
                                             ctypes.byref(self.handle)))
        else:
            _check(lib.tav_sound_open_file(_host(), _path(source), _resource(resource),
                                           ctypes.byref(self.handle)))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _lib().tav_sound_free(self.handle)
        self.handle = None

    def describe(self):
        return _json(_lib().tav_sound_info_json, self.handle)

    def header(self):
        i = _Info(size=ctypes.sizeof(_Info))
        _check(_lib().tav_sound_info(self.handle, ctypes.byref(i)))
        return i

    def rate(self):
        r = ctypes.c_double()
        _check(_lib().tav_sound_rate(self.handle, ctypes.byref(r)))
        return r.value


def info(path, resource=None):
    """The description `tavsound info --json` gives of a sound file (or of
    bytes in memory), as a dict. resource picks one snd resource of a
    resource file (its id, else its name, refused when several share it), as
    --resource does; a resource file of one snd resource needs none."""
    with _Sound(path, resource) as s:
        return s.describe()


def read(path, dtype="float32", resource=None, exact_rate=False):
    """The decoded samples as an array of frames x channels and the sample
    rate. dtype: int16, int32 (full scale) or float32 (in [-1, 1)). The rate
    is its whole number of Hz; with exact_rate, a float with its fraction
    (22254.545... for the classic Mac rate)."""
    dt = np.dtype(dtype)
    if dt not in _SAMPLES:
        raise ValueError(f"dtype must be int16, int32 or float32, not {dt}")
    lib = _lib()
    with _Sound(path, resource) as s:
        h = s.header()
        channels = max(h.channels, 1)
        out = np.empty((max(h.frames, 0), channels), dtype=dt)
        done = 0
        got = ctypes.c_size_t()
        while True:
            if done == out.shape[0]:
                out = np.concatenate([out, np.empty((max(4096, done // 2), channels), dtype=dt)])
            view = out[done:]
            _check(lib.tav_sound_read(s.handle, _SAMPLES[dt], view.ctypes.data, view.shape[0],
                                      ctypes.byref(got)))
            if got.value == 0:
                break
            done += got.value
        rate = s.rate() if exact_rate else h.sample_rate
        return out[:done].copy() if done != out.shape[0] else out, rate


def convert(src, dst=None, to=None, pcm=False, resource=None):
    """Converts src as `tavsound convert` does: into the file dst (replaced
    only on success; the format from to, else from dst's extension), or,
    with dst None, into memory, returning the bytes (to is needed)."""
    lib = _lib()
    options = _ConvertOptions(ctypes.sizeof(_ConvertOptions), _text(to, "to") if to else None,
                              1 if pcm else 0)
    target = None if dst is None else _path(dst, "dst")
    with _Sound(src, resource) as s:
        if target is not None:
            _check(lib.tav_sound_convert_file(s.handle, target, ctypes.byref(options)))
            return None
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        _check(lib.tav_sound_convert_memory(s.handle, ctypes.byref(options), ctypes.byref(data),
                                            ctypes.byref(size)))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            lib.tav_free(data)


def resources(path):
    """The snd resources of a resource file (a bare fork, a wrapper around
    one, or a file with its fork beside it): a list of dicts with the id, the
    name and what info tells of each, as `tavsound list --json` lists them.
    path is a path (str or os.PathLike), never bytes."""
    return _json(_lib().tav_resources_json, _host(), _path(path))
