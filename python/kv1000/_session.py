"""Session: one conversation with a controller, through the C interface."""
from __future__ import annotations

import ctypes
import os
import struct
import threading
from typing import Any, Dict, List, Optional, Sequence, Union

from . import _library
from ._calls import Caller
from ._errors import ERROR_CLASSES, Error, UnknownFailure, UsageError

PathLike = Union[str, "os.PathLike[str]"]
Value = Union[int, float, bool]

# kv_format numbers of vexon/kv_client.h, by kvhost's --format names.
FORMATS = {"unsigned": 0, "signed": 1, "32-bit": 2, "hex": 3, "float": 4}
_FORMAT_NAMES = {number: name for name, number in FORMATS.items()}


def _bytes(text: Optional[PathLike]) -> Optional[bytes]:
    if text is None:
        return None
    return os.fsencode(text) if not isinstance(text, str) else text.encode("utf-8")


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


def _format_number(format: str) -> int:
    try:
        return FORMATS[format]
    except KeyError:
        raise UsageError("format %r is not one of %s" % (format, ", ".join(FORMATS))) from None


def _milliseconds(seconds: Optional[float], name: str, low: int, high: int) -> int:
    if seconds is None:
        return 0
    milliseconds = int(round(float(seconds) * 1000))
    if not low <= milliseconds <= high:
        raise UsageError("%s %r s is out of range (%g to %g s)" % (name, seconds, low / 1000, high / 1000))
    return milliseconds


def _value_of(raw: int, width: int, format: str) -> Value:
    """A value's Python form from its bits, as the C interface reads it."""
    if width == 1:
        return bool(raw & 1)
    if format == "float":
        return struct.unpack("<f", struct.pack("<I", raw & 0xFFFFFFFF))[0]
    if format in ("signed", "32-bit"):
        sign = 1 << (width - 1)
        raw &= (1 << width) - 1
        return (raw ^ sign) - sign
    return raw


class Session:
    """One conversation with the controller: a serial port or the built-in
    simulator, opened with :func:`kv1000.connect` or :func:`kv1000.simulator`.

    A context manager: ``with kv1000.connect(...) as s:`` closes the port at
    the end. Each method raises a subclass of :class:`kv1000.Error` when it
    fails. Addresses, counts and formats are kvhost's: ``"DM100"``,
    ``"MR1203"``, ``"MR1200.U"``, ``"DM100.3"``, ``"T5"``, ``"PT5"``,
    ``"ZD1"``; the count counts the device's own elements (words, 32-bit
    values or bits), and with ``format="float"`` or ``"32-bit"`` on a 16-bit
    device two words make one value.

    A session is used by one thread at a time (calls from several threads
    wait for each other); sessions on different threads run side by side.
    :meth:`stop` may be called from any thread.
    """

    def __init__(self, handle: ctypes.c_void_p, port: str, baud: int) -> None:
        self._lib = _library.load()
        self._handle = handle
        self._port = port
        self._baud = baud
        self._lock = threading.Lock()  # one call at a time
        # Held by stop() and around the close, so that a stop from another
        # thread never reaches a session being freed; never held over a call.
        self._stop_lock = threading.Lock()
        self._caller = Caller(self.stop)

    # -- life ------------------------------------------------------------

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return "<kv1000.Session %s at %d baud, %s>" % (self._port, self._baud, state)

    def close(self) -> None:
        """Closes the port (a serial port gets its own settings back)."""
        if getattr(self, "_handle", None) is None:
            return
        with self._lock:
            handle = self._handle
            if handle is None:  # closed by another thread meanwhile
                return
            self._caller.close()
            with self._stop_lock:
                self._handle = None
            self._lib.kv_close(handle)

    def stop(self) -> None:
        """Stops the session for good, from any thread: a call under way ends
        at its next poll of the line and raises :class:`kv1000.Stopped`, as
        every later call does."""
        with self._stop_lock:
            if self._handle is not None:
                self._lib.kv_request_stop(self._handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    @property
    def port(self) -> str:
        """The serial device, or ``"built-in simulator"``."""
        return self._port

    @property
    def baud(self) -> int:
        return self._baud

    @property
    def module_version(self) -> str:
        """The driver module's version text, ``"KEYENKV-VER2.7"``."""
        return _text(self._lib.kv_module_version(self._live()))

    @property
    def module_path(self) -> str:
        return _text(self._lib.kv_module_path(self._live()))

    @property
    def host_library_path(self) -> str:
        return _text(self._lib.kv_host_library_path(self._live()))

    @property
    def last_trace(self) -> str:
        """The packet trace of the last call, one line per reply."""
        return _text(self._lib.kv_last_trace(self._live()))

    def configure(self, *, timeout: Optional[float] = None, retries: Optional[int] = None,
                  delay: Optional[float] = None) -> None:
        """Changes the per-request settings of the next calls: the time-out of
        every reply (seconds), the attempts of each step, the pause after
        each request (seconds). Those not given stay."""
        with self._lock:
            handle = self._live()
            current = self._settings
            timeout_ms = current[0] if timeout is None else _milliseconds(timeout, "timeout", 1, 65535)
            retry_count = current[1] if retries is None else int(retries)
            delay_ms = current[2] if delay is None else _milliseconds(delay, "delay", 0, 255)
            self._check(self._lib.kv_set_request_options(handle, timeout_ms, retry_count, delay_ms))
            self._settings = (timeout_ms, retry_count, delay_ms)

    _settings = (3000, 3, 0)

    # -- reads -----------------------------------------------------------

    def read(self, address: str, count: Optional[int] = None, format: str = "unsigned", *,
             contact: bool = False) -> List[Value]:
        """Reads ``count`` elements (default: one value) from ``address``.

        Returns ints, floats for ``format="float"``, and bools for bits
        (relays, B, ``DM100.3``, and with ``contact=True`` the contacts of
        T, C and CTC). ``format``: ``"unsigned"`` (default), ``"signed"``,
        ``"32-bit"``, ``"float"``; ``"hex"`` reads as unsigned.
        """
        format_number = _format_number(format)
        with self._lock:
            handle = self._live()
            width, values = self._describe(handle, address, count, format_number, contact)
            if width == 1:
                array = (ctypes.c_uint8 * max(values, 1))()
                function = self._lib.kv_read_bits
            elif format == "float":
                array = (ctypes.c_float * max(values, 1))()
                function = self._lib.kv_read_float
            elif format == "signed":
                array = (ctypes.c_int32 * max(values, 1))()
                function = self._lib.kv_read_signed
            elif format == "32-bit":
                array = (ctypes.c_int32 * max(values, 1))()
                function = self._lib.kv_read_int32
            else:
                array = (ctypes.c_uint32 * max(values, 1))()
                function = self._lib.kv_read_unsigned
            stored = ctypes.c_size_t(0)
            self._run(function, handle, _bytes(address), int(count or 0), array, values, ctypes.byref(stored))
            taken = list(array[:stored.value])
            return [bool(bit) for bit in taken] if width == 1 else taken

    def read_one(self, address: str, format: str = "unsigned", *, contact: bool = False) -> Value:
        """Reads one value: ``s.read_one("DM100.3")`` gives a bool,
        ``s.read_one("DM200", "float")`` a float."""
        return self.read(address, None, format, contact=contact)[0]

    def read_text(self, address: str, count: Optional[int] = None, format: str = "unsigned", *,
                  contact: bool = False) -> str:
        """The values as kvhost's read prints them, one line each
        (``"DM100  11\\nDM101  22\\n"``); ``format`` may be ``"hex"``."""
        format_number = _format_number(format)
        with self._lock:
            handle = self._live()
            text = ctypes.c_char_p()
            self._run(self._lib.kv_read_text, handle, _bytes(address), int(count or 0), format_number,
                      int(bool(contact)), ctypes.byref(text))
            return _text(text.value)

    # -- writes ----------------------------------------------------------

    def write(self, address: str, values: Union[Value, str, Sequence[Union[Value, str]]],
              format: str = "unsigned") -> int:
        """Writes ``values`` from ``address`` on, one per element (two words
        per value for ``"32-bit"`` and ``"float"`` on a 16-bit device).

        Values may be numbers or texts as typed on kvhost's command line
        (``"0x1F"`` with ``format="hex"``). Each is range-checked before
        anything is sent. Returns the elements written. When a later
        command of the write fails after earlier ones were carried out, the
        error's ``written`` says how many elements the controller took.
        """
        format_number = _format_number(format)
        if isinstance(values, (str, bytes, int, float)):
            values = [values]  # type: ignore[list-item]
        texts = [self._value_text(value, format) for value in values]  # type: ignore[union-attr]
        array = (ctypes.c_char_p * max(len(texts), 1))(*texts)
        with self._lock:
            handle = self._live()
            self._run(self._lib.kv_write_text, handle, _bytes(address), format_number, array, len(texts))
            return int(self._lib.kv_last_written_elements(handle))

    def force(self, address: str, on: bool) -> None:
        """Sets (``True``) or resets (``False``) one bit: a relay, a B bit, a
        contact of T, C or CTC, or a bit of a DM, EM or FM word."""
        with self._lock:
            handle = self._live()
            self._run(self._lib.kv_force, handle, _bytes(address), int(bool(on)))

    # -- tag lists and memory files --------------------------------------

    def read_tags(self, path: PathLike) -> Dict[str, Union[Value, List[Value]]]:
        """Reads every tag of a TOML tag list (kvhost's ``read --tags``):
        ``{name: value}``, a list for a tag of several values, in file order.

        Tags of one device whose ranges touch share one request. When a
        request fails, the first failure is raised, with the tags that were
        read in the error's ``values``.
        """
        with self._lock:
            handle = self._live()
            count = ctypes.c_size_t(0)
            result = self._caller.call(self._lib.kv_read_tags, handle, _bytes(path), ctypes.byref(count))
            tags: Dict[str, Union[Value, List[Value]]] = {}
            for index in range(count.value):
                if self._lib.kv_tag_result(handle, index) != 0:
                    continue
                width = int(self._lib.kv_tag_width(handle, index))
                format = _FORMAT_NAMES.get(self._lib.kv_tag_format(handle, index), "unsigned")
                values = [_value_of(int(self._lib.kv_tag_raw(handle, index, value)), width, format)
                          for value in range(self._lib.kv_tag_value_count(handle, index))]
                tags[_text(self._lib.kv_tag_name(handle, index))] = values[0] if len(values) == 1 else values
            if result != 0:
                raise self._error(handle, result, values=tags)
            return tags

    def dump(self, address: str, count: int, *, contact: bool = False) -> str:
        """A range of one device as memory-file text (kvhost's ``dump``), for
        :meth:`restore` or ``kv-sim --memory``."""
        with self._lock:
            handle = self._live()
            text = ctypes.c_char_p()
            self._run(self._lib.kv_dump, handle, _bytes(address), int(count), int(bool(contact)),
                      ctypes.byref(text))
            return _text(text.value)

    def restore(self, path: Optional[PathLike] = None, *, text: Optional[str] = None) -> int:
        """Writes back what a memory file names (kvhost's ``restore``), from
        ``path`` or from ``text``: all of it is checked first, and a bad line
        writes nothing. Returns the elements written; when a request fails,
        the error's ``written`` and ``failed_line`` say how far it got."""
        if (path is None) == (text is None):
            raise UsageError("restore takes a path or text=, one of them")
        with self._lock:
            handle = self._live()
            if text is not None:
                self._run(self._lib.kv_restore_text, handle, text.encode("utf-8"))
            else:
                self._run(self._lib.kv_restore, handle, _bytes(path))
            return int(self._lib.kv_last_written_elements(handle))

    # -- inside ----------------------------------------------------------

    def _live(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise UsageError("the session is closed")
        return self._handle

    def _describe(self, handle: ctypes.c_void_p, address: str, count: Optional[int], format_number: int,
                  contact: bool) -> "tuple[int, int]":
        width = ctypes.c_uint32(0)
        values = ctypes.c_size_t(0)
        self._check(self._lib.kv_describe(handle, _bytes(address), int(count or 0), format_number,
                                          int(bool(contact)), ctypes.byref(width), ctypes.byref(values)))
        return width.value, values.value

    @staticmethod
    def _value_text(value: Union[Value, str], format: str) -> bytes:
        if isinstance(value, bytes):
            return value
        if isinstance(value, str):
            return value.encode("utf-8")
        if isinstance(value, bool):
            return b"1" if value else b"0"
        if isinstance(value, float):
            if format != "float":
                if not value.is_integer():
                    raise UsageError("%r is not a whole number (format %s)" % (value, format))
                value = int(value)
            else:
                return repr(value).encode("ascii")
        if isinstance(value, int):
            if format == "hex":
                return ("%X" % value if value >= 0 else "-%X" % -value).encode("ascii")
            return str(value).encode("ascii")
        raise UsageError("%r is not a value to write (a number, or its text)" % (value,))

    def _run(self, function: Any, *arguments: Any) -> None:
        self._check(self._caller.call(function, *arguments))

    def _check(self, result: int) -> None:
        if result != 0:
            raise self._error(self._handle, result)

    def _error(self, handle: Optional[ctypes.c_void_p], result: int,
               values: Optional[Dict[str, Any]] = None) -> Error:
        error_class = ERROR_CLASSES.get(result, UnknownFailure)
        if handle is None:
            return error_class("the session is closed")
        return error_class(_text(self._lib.kv_last_error_message(handle)),
                           status=int(self._lib.kv_last_status(handle)),
                           written=int(self._lib.kv_last_written_elements(handle)),
                           failed_line=int(self._lib.kv_last_failed_line(handle)), values=values)
