"""kv1000: typed reads and writes of a Keyence KV-1000 series controller over
its serial ASCII command set, through the project's driver module (the same
one kvhost and an HMI load), by ctypes on its C interface, libkvclient.

    import kv1000

    with kv1000.connect("/dev/ttyUSB0", baud=115200) as s:
        print(s.read("DM100", 10))          # [0, 0, ...]
        s.write("DM100", [1, 2, 3])
        s.force("MR1203", True)
        print(s.read_one("DM100.3"))        # False
        print(s.read("DM200", format="float"))

- :func:`connect` opens a serial port, :func:`simulator` the host library's
  built-in simulator (a controller in this process); both give a
  :class:`Session`, a context manager.
- Every failure raises a subclass of :class:`Error` named for its kind:
  :class:`Refused`, :class:`TimedOut`, :class:`ControllerError`,
  :class:`BadReply`, :class:`PortError`, :class:`UnknownFailure`,
  :class:`UsageError`, :class:`SetupError`, :class:`Stopped`; its ``kind``
  and ``message`` are those of kvhost's JSON, and a write that failed part
  way says in ``written`` what the controller took.
- Ctrl-C during a call stops the session: the call ends at once, with no
  values, and KeyboardInterrupt goes on.
- :mod:`kv1000.testing` is a pytest plugin whose ``kv_sim`` fixture starts
  kv-sim on a pseudo-terminal for a test.

The package finds libkvclient (and, beside it, the driver module and the host
library) in the project's build or install tree, or in the folder the
environment variable ``KV1000_LIBRARY_DIR`` names.
"""
from __future__ import annotations

import ctypes
from typing import Optional

from . import _library
from ._errors import (BadReply, ControllerError, Error, PortError, Refused, SetupError, Stopped, TimedOut,
                      UnknownFailure, UsageError)
from ._library import LibraryNotFound
from ._session import FORMATS, PathLike, Session, _bytes, _milliseconds

__all__ = [
    "connect", "simulator", "Session", "version", "library_path", "FORMATS",
    "Error", "Refused", "TimedOut", "ControllerError", "BadReply", "PortError", "UnknownFailure",
    "UsageError", "SetupError", "Stopped", "LibraryNotFound",
]

__version__ = "2.7.0"

# The serial rates a port takes.
RATES = (300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200)


def version() -> str:
    """The release of the loaded C interface (``"2.7.0"``)."""
    return _library.load().kv_library_version().decode("ascii")


def library_path() -> str:
    """Where libkvclient was loaded from."""
    _library.load()
    return _library.loaded_path() or ""


def _options(baud: int, timeout: float, retries: int, delay: float, log: Optional[PathLike],
             module: Optional[PathLike], hostlib: Optional[PathLike]) -> _library.Options:
    lib = _library.load()
    options = _library.Options()
    lib.kv_default_options(ctypes.byref(options))
    options.baud = int(baud)
    options.timeout_ms = _milliseconds(timeout, "timeout", 1, 65535)
    options.retries = int(retries)
    options.delay_ms = _milliseconds(delay, "delay", 0, 255)
    options.log_path = _bytes(log)
    options.module_path = _bytes(module)
    options.hostlib_path = _bytes(hostlib)
    return options


def _open(opener, arguments, port_name: str, options: _library.Options) -> Session:
    handle = ctypes.c_void_p()
    result = opener(*arguments, ctypes.byref(options), ctypes.byref(handle))
    if not handle:
        raise UnknownFailure("no memory left for a session")
    session = Session(handle, port_name, options.baud)
    session._settings = (options.timeout_ms, options.retries, options.delay_ms)
    if result != 0:
        error = session._error(handle, result)
        session.close()
        raise error
    return session


def connect(port: PathLike, baud: int = 9600, *, timeout: float = 3.0, retries: int = 3, delay: float = 0.0,
            framing: Optional[str] = None, break_length: Optional[float] = None, log: Optional[PathLike] = None,
            module: Optional[PathLike] = None, hostlib: Optional[PathLike] = None) -> Session:
    """Opens a session on a serial device (``"/dev/ttyUSB0"``, ``"COM3"``).

    Args:
        port: the device.
        baud: the port's configured rate, one of :data:`RATES`. At 9600 and
            below the driver talks at that rate from the start, so the
            controller's port must be set to it; above, it starts at 9600
            and makes the speed change.
        timeout: the time-out of every reply, in seconds (0.001 to 65.535).
        retries: attempts of each step (0 to 255; 0 acts like 1).
        delay: a pause after each request, in seconds (0 to 0.255).
        framing: data bits, parity and stop bits, ``"8E1"`` (the default)
            or ``"8N1"`` ...
        break_length: how long the link set-up's break holds the line low,
            in seconds (0.001 to 0.255); default: two characters at the
            break rate.
        log: append every request's packet trace to this file.
        module, hostlib: load the driver module or the host library from
            these paths instead of beside libkvclient.

    Raises:
        PortError: the port did not open (no such device, no permission,
            in use).
        UsageError: an option out of range.
        SetupError: the driver module or the host library did not load.
    """
    options = _options(baud, timeout, retries, delay, log, module, hostlib)
    options.framing = framing.encode("ascii") if framing is not None else None
    options.break_ms = _milliseconds(break_length, "break_length", 1, 255) if break_length is not None else 0
    lib = _library.load()
    name = str(port)
    return _open(lib.kv_open_port, (_bytes(port),), name, options)


def simulator(memory: Optional[PathLike] = None, *, memory_text: Optional[str] = None, baud: int = 9600,
              fixed_rate: Optional[int] = None, turnaround: float = 0.001, faults_per_million: int = 0,
              seed: int = 1, timeout: float = 3.0, retries: int = 3, delay: float = 0.0,
              log: Optional[PathLike] = None, module: Optional[PathLike] = None,
              hostlib: Optional[PathLike] = None) -> Session:
    """Opens a session on the host library's built-in simulator: a KV-1000
    in this process, in real time, its memory all zero at the start.

    Args:
        memory: a memory file to load (the format of kv-sim's ``--memory``
            and :meth:`Session.dump`).
        memory_text: memory-file text to load after ``memory``.
        baud: the port's configured rate.
        fixed_rate: the controller listens at this rate only (9600, 19200,
            38400, 57600, 115200); default: it follows the speed change.
        turnaround: seconds from a command to its reply.
        faults_per_million: replies per million that get a random fault.
        seed: the faults' random sequence.
        timeout, retries, delay, log, module, hostlib: as for :func:`connect`.
    """
    options = _options(baud, timeout, retries, delay, log, module, hostlib)
    options.fixed_rate = int(fixed_rate or 0)
    options.turnaround_us = int(round(float(turnaround) * 1e6))
    options.faults_per_million = int(faults_per_million)
    options.seed = int(seed)
    options.memory_path = _bytes(memory)
    options.memory_text = memory_text.encode("utf-8") if memory_text is not None else None
    lib = _library.load()
    return _open(lib.kv_open_simulator, (), "built-in simulator", options)
