"""Finding and loading the C interface (libkvclient.so, kvclient.dll) and
declaring its functions for ctypes.

The search, first hit wins:

1. ``KV1000_LIBRARY_DIR``: when set, that folder and nothing else;
2. the build tree, when the package runs from a checkout of the project
   (``python/kv1000`` beside ``build/dev/lib``);
3. the install tree: ``lib/`` (and ``lib/<multiarch>``, ``lib64/``) of the
   prefix the package is installed in, of the Python installation, and of
   ``/usr/local`` and ``/usr``;
4. the build tree of the checkout the package was installed from
   (``pip install ./python`` records it);
5. the system loader's own search path.

libkvclient then loads the driver module and the host library from its own
folder.
"""
from __future__ import annotations

import ctypes
import json
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Iterator, List, Optional
from urllib.parse import unquote, urlparse

if sys.platform == "win32":
    LIBRARY_NAME = "kvclient.dll"
    _loader = ctypes.CDLL  # the interface is __cdecl
else:
    LIBRARY_NAME = "libkvclient.so"
    _loader = ctypes.CDLL

ENVIRONMENT_VARIABLE = "KV1000_LIBRARY_DIR"

_PACKAGE = Path(__file__).resolve().parent


class LibraryNotFound(ImportError):
    """libkvclient could not be found or loaded; the message lists where it looked."""


def _lib_folders(prefix: Path) -> Iterator[Path]:
    yield prefix / "lib"
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        yield prefix / "lib" / multiarch
    yield prefix / "lib64"
    yield prefix / "bin"  # Windows: the DLLs beside the programs


def _checkout_of_package() -> Optional[Path]:
    """The project checkout the package runs from, if it does."""
    root = _PACKAGE.parent.parent
    if (_PACKAGE.parent.name == "python" and (root / "include" / "vexon" / "kv_client.h").is_file()):
        return root
    return None


def _checkout_installed_from() -> Optional[Path]:
    """The checkout ``pip install ./python`` took the package from (PEP 610)."""
    try:
        from importlib import metadata
        text = metadata.distribution("kv1000").read_text("direct_url.json")
    except Exception:  # not installed, or installed some other way
        return None
    if not text:
        return None
    try:
        url = urlparse(json.loads(text).get("url", ""))
    except ValueError:
        return None
    if url.scheme != "file":
        return None
    source = Path(unquote(url.path))
    if sys.platform == "win32" and str(source).startswith("\\"):
        source = Path(str(source).lstrip("\\"))
    root = source.parent
    return root if (root / "include" / "vexon" / "kv_client.h").is_file() else None


def _install_prefixes() -> Iterator[Path]:
    # PREFIX/lib/pythonX.Y/site-packages/kv1000 (PREFIX\Lib\site-packages\kv1000
    # on Windows) -> PREFIX.
    parents = _PACKAGE.parents
    if len(parents) > 3 and parents[0].name in ("site-packages", "dist-packages"):
        yield parents[3] if parents[1].name.lower().startswith("python") else parents[2]
    yield Path(sys.prefix)
    yield Path(sys.base_prefix)
    if sys.platform != "win32":
        yield Path("/usr/local")
        yield Path("/usr")


def candidates() -> List[Path]:
    """Where the package looks for libkvclient, in order."""
    given = os.environ.get(ENVIRONMENT_VARIABLE)
    if given:
        return [Path(given) / LIBRARY_NAME]
    found: List[Path] = []
    checkout = _checkout_of_package()
    if checkout is not None:
        found.append(checkout / "build" / "dev" / "lib" / LIBRARY_NAME)
    for prefix in _install_prefixes():
        found.extend(folder / LIBRARY_NAME for folder in _lib_folders(prefix))
    installed_from = _checkout_installed_from()
    if installed_from is not None and installed_from != checkout:
        found.append(installed_from / "build" / "dev" / "lib" / LIBRARY_NAME)
    unique: List[Path] = []
    for path in found:
        if path not in unique:
            unique.append(path)
    return unique


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None


def load() -> ctypes.CDLL:
    """The C interface, loaded on first use."""
    global _library, _library_path
    with _lock:
        if _library is not None:
            return _library
        tried = []
        for path in candidates():
            if path.is_file():
                try:
                    library = _loader(str(path))
                except OSError as error:
                    # A library found where the package looks, that does not
                    # load, is the problem: never quietly another copy.
                    raise LibraryNotFound("cannot load %s: %s" % (path, error)) from error
                _declare(library)
                _library, _library_path = library, str(path)
                return library
            tried.append(str(path))
        if os.environ.get(ENVIRONMENT_VARIABLE):
            raise LibraryNotFound("%s is not in %s=%s" % (LIBRARY_NAME, ENVIRONMENT_VARIABLE,
                                                           os.environ[ENVIRONMENT_VARIABLE]))
        try:
            library = _loader(LIBRARY_NAME)
        except OSError as error:
            raise LibraryNotFound(
                "cannot find %s: not in %s, nor on the system's library path; build the project "
                "(cmake --workflow --preset dev), install it, or set %s to the folder that holds it"
                % (LIBRARY_NAME, ", ".join(tried), ENVIRONMENT_VARIABLE)) from error
        _declare(library)
        _library, _library_path = library, LIBRARY_NAME
        return library


def loaded_path() -> Optional[str]:
    """The path libkvclient was loaded from, or None before it was."""
    return _library_path


class Options(ctypes.Structure):
    """kv_options of vexon/kv_client.h, field for field."""
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("baud", ctypes.c_uint32),
        ("timeout_ms", ctypes.c_uint32),
        ("retries", ctypes.c_uint32),
        ("delay_ms", ctypes.c_uint32),
        ("break_ms", ctypes.c_uint32),
        ("framing", ctypes.c_char_p),
        ("fixed_rate", ctypes.c_uint32),
        ("turnaround_us", ctypes.c_uint32),
        ("faults_per_million", ctypes.c_uint32),
        ("seed", ctypes.c_uint32),
        ("memory_path", ctypes.c_char_p),
        ("memory_text", ctypes.c_char_p),
        ("log_path", ctypes.c_char_p),
        ("module_path", ctypes.c_char_p),
        ("hostlib_path", ctypes.c_char_p),
    ]


_session = ctypes.c_void_p
_text = ctypes.c_char_p
_size = ctypes.c_size_t
_u32 = ctypes.c_uint32
_int = ctypes.c_int

# name: (result, argument types)
_FUNCTIONS = {
    "kv_default_options": (None, [ctypes.POINTER(Options)]),
    "kv_open_port": (_int, [_text, ctypes.POINTER(Options), ctypes.POINTER(_session)]),
    "kv_open_simulator": (_int, [ctypes.POINTER(Options), ctypes.POINTER(_session)]),
    "kv_close": (None, [_session]),
    "kv_request_stop": (None, [_session]),
    "kv_set_request_options": (_int, [_session, _u32, _u32, _u32]),
    "kv_describe": (_int, [_session, _text, _u32, _int, _int, ctypes.POINTER(_u32), ctypes.POINTER(_size)]),
    "kv_read_unsigned": (_int, [_session, _text, _u32, ctypes.POINTER(_u32), _size, ctypes.POINTER(_size)]),
    "kv_read_signed": (_int, [_session, _text, _u32, ctypes.POINTER(ctypes.c_int32), _size,
                              ctypes.POINTER(_size)]),
    "kv_read_int32": (_int, [_session, _text, _u32, ctypes.POINTER(ctypes.c_int32), _size,
                             ctypes.POINTER(_size)]),
    "kv_read_float": (_int, [_session, _text, _u32, ctypes.POINTER(ctypes.c_float), _size,
                             ctypes.POINTER(_size)]),
    "kv_read_bits": (_int, [_session, _text, _u32, ctypes.POINTER(ctypes.c_uint8), _size,
                            ctypes.POINTER(_size)]),
    "kv_read_text": (_int, [_session, _text, _u32, _int, _int, ctypes.POINTER(_text)]),
    "kv_write_unsigned": (_int, [_session, _text, ctypes.POINTER(_u32), _size]),
    "kv_write_signed": (_int, [_session, _text, ctypes.POINTER(ctypes.c_int32), _size]),
    "kv_write_int32": (_int, [_session, _text, ctypes.POINTER(ctypes.c_int32), _size]),
    "kv_write_float": (_int, [_session, _text, ctypes.POINTER(ctypes.c_float), _size]),
    "kv_write_text": (_int, [_session, _text, _int, ctypes.POINTER(_text), _size]),
    "kv_force": (_int, [_session, _text, _int]),
    "kv_read_tags": (_int, [_session, _text, ctypes.POINTER(_size)]),
    "kv_tag_name": (_text, [_session, _size]),
    "kv_tag_address": (_text, [_session, _size]),
    "kv_tag_format": (_int, [_session, _size]),
    "kv_tag_result": (_int, [_session, _size]),
    "kv_tag_width": (_u32, [_session, _size]),
    "kv_tag_value_count": (_size, [_session, _size]),
    "kv_tag_raw": (_u32, [_session, _size, _size]),
    "kv_tag_text": (_text, [_session, _size, _size]),
    "kv_dump": (_int, [_session, _text, _u32, _int, ctypes.POINTER(_text)]),
    "kv_restore": (_int, [_session, _text]),
    "kv_restore_text": (_int, [_session, _text]),
    "kv_last_result": (_int, [_session]),
    "kv_last_error_kind": (_text, [_session]),
    "kv_last_error_message": (_text, [_session]),
    "kv_last_status": (_u32, [_session]),
    "kv_last_written_elements": (_u32, [_session]),
    "kv_last_failed_line": (_size, [_session]),
    "kv_last_trace": (_text, [_session]),
    "kv_result_name": (_text, [_int]),
    "kv_library_version": (_text, []),
    "kv_module_version": (_text, [_session]),
    "kv_module_path": (_text, [_session]),
    "kv_host_library_path": (_text, [_session]),
}


def _declare(library: ctypes.CDLL) -> None:
    missing = [name for name in _FUNCTIONS if not hasattr(library, name)]
    if missing:
        raise LibraryNotFound("%s lacks %s: it is not this package's version of the library"
                              % (getattr(library, "_name", LIBRARY_NAME), ", ".join(missing)))
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
