"""A pytest plugin for PLC test rigs: kv-sim, the project's controller
simulator, on a pseudo-terminal for each test that asks for it, stopped when
the test ends.

    import kv1000

    def test_line_starts(kv_sim):
        with kv1000.connect(kv_sim, baud=115200) as s:
            s.write("DM100", [1])
            assert s.read_one("DM100") == 1

    @pytest.mark.kv_sim(memory="recipes.txt", fault_rate=20000, fault_kinds="drop")
    def test_recipe_survives_lost_replies(kv_sim): ...

    def test_two_lines(kv_sim_factory):
        first = kv_sim_factory(memory_text="DM00100 = 5\\n", save=True)
        ...
        assert "DM00100 = 5" in first.stop()

The plugin loads itself where the package is installed (an entry point);
otherwise ``pytest -p kv1000.testing`` or ``pytest_plugins =
["kv1000.testing"]`` in a conftest.py. kv-sim is the one ``--kv-sim PATH``
or ``KV1000_KV_SIM`` names, else the one beside libkvclient's folder
(``../bin/kv-sim``), else the one on ``PATH``. Linux only: kv-sim serves a
Linux pseudo-terminal.
"""
from __future__ import annotations

import os
import selectors
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Callable, Iterator, List, Optional, Sequence, Union

import pytest

PathLike = Union[str, "os.PathLike[str]"]

# How long kv-sim may take to print its terminal's path, and to end.
START_SECONDS = 10.0
STOP_SECONDS = 10.0


class KvSimError(RuntimeError):
    """kv-sim could not be found, did not start, or did not stop."""


class KvSim:
    """One kv-sim process on a pseudo-terminal of its own.

    Attributes:
        path: the terminal's path, the serial port to open (with ``link=``,
            the link's path).
        log_path: where kv-sim's standard error (and ``log=True`` frames) go.
    """

    def __init__(self, program: PathLike, folder: PathLike, *, memory: Optional[PathLike] = None,
                 memory_text: Optional[str] = None, fixed_rate: Optional[int] = None,
                 turnaround_us: Optional[int] = None, fault_rate: int = 0,
                 fault_kinds: Union[str, Sequence[str], None] = None, seed: Optional[int] = None,
                 fault_delay_us: Optional[int] = None, error_digits: Optional[str] = None, save: bool = False,
                 log: bool = False, link: Optional[PathLike] = None) -> None:
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        arguments: List[str] = [str(program)]
        if memory_text is not None:
            written = self.folder / "kv-sim-memory.txt"
            written.write_text(memory_text)
            memory = written
        if memory is not None:
            arguments += ["--memory", str(memory)]
        self.save_path: Optional[Path] = self.folder / "kv-sim-saved.txt" if save else None
        if self.save_path is not None:
            if self.save_path.exists():
                self.save_path.unlink()
            arguments += ["--save", str(self.save_path)]
        if fixed_rate is not None:
            arguments += ["--fixed-rate", str(int(fixed_rate))]
        if turnaround_us is not None:
            arguments += ["--turnaround-us", str(int(turnaround_us))]
        if fault_rate:
            arguments += ["--fault-rate", str(int(fault_rate))]
        if fault_kinds is not None:
            kinds = fault_kinds if isinstance(fault_kinds, str) else ",".join(fault_kinds)
            arguments += ["--fault-kinds", kinds]
        if seed is not None:
            arguments += ["--seed", str(int(seed))]
        if fault_delay_us is not None:
            arguments += ["--fault-delay-us", str(int(fault_delay_us))]
        if error_digits is not None:
            arguments += ["--error-digits", str(error_digits)]
        self.log_path = self.folder / "kv-sim.log"
        if log:
            arguments += ["--log", "-"]
        if link is not None:
            arguments += ["--link", str(link)]
        self.arguments = arguments
        self.path = ""
        self._exit_code: Optional[int] = None
        with open(self.log_path, "ab") as errors:
            # A process group of its own: a Ctrl-C at the test's terminal is
            # the test's, and the stop reaches kv-sim and nothing else.
            self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=errors, start_new_session=True)
        try:
            terminal = self._first_line(START_SECONDS)
        except BaseException:
            self.stop()
            raise
        self.path = str(link) if link is not None else terminal

    def _first_line(self, seconds: float) -> str:
        assert self.process.stdout is not None
        line = b""
        deadline = time.monotonic() + seconds
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(timeout=left):
                    raise KvSimError("kv-sim printed no terminal path within %g s: %s" % (seconds, self._said()))
                chunk = os.read(self.process.stdout.fileno(), 256)
                if not chunk:
                    raise KvSimError("kv-sim ended before it served a terminal: %s" % self._said())
                line += chunk
        return line.decode().strip()

    def _said(self) -> str:
        try:
            return self.log_path.read_text(errors="replace").strip() or "(nothing on standard error)"
        except OSError:
            return "(no log)"

    @property
    def running(self) -> bool:
        return self._exit_code is None and self.process.poll() is None

    def stop(self) -> Optional[str]:
        """Ends kv-sim (SIGTERM to its process group, SIGKILL if it does not
        end in time) and returns the memory it saved (with ``save=True``),
        else None. Calling it again does nothing more."""
        if self._exit_code is None:
            self._exit_code = self._end()
            if self.process.stdout is not None:
                self.process.stdout.close()
        if self.save_path is not None and self.save_path.exists():
            return self.save_path.read_text()
        return None

    def _end(self) -> int:
        if self.process.poll() is not None:
            return self.process.returncode
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            return self.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=STOP_SECONDS)
            raise KvSimError("kv-sim did not end within %g s of SIGTERM and was killed" % STOP_SECONDS)

    @property
    def exit_code(self) -> Optional[int]:
        return self._exit_code

    def __enter__(self) -> "KvSim":
        return self

    def __exit__(self, *exception: object) -> None:
        self.stop()

    def __repr__(self) -> str:
        return "<KvSim %s %s>" % (self.path, "running" if self.running else "stopped")


def find_kv_sim(given: Optional[PathLike] = None) -> str:
    """The kv-sim program: ``given``, ``KV1000_KV_SIM``, ``../bin/kv-sim``
    beside libkvclient's folder, or the one on ``PATH``."""
    for choice in (given, os.environ.get("KV1000_KV_SIM")):
        if choice:
            if not os.access(str(choice), os.X_OK):
                raise KvSimError("kv-sim %s is not an executable file" % choice)
            return str(choice)
    try:
        from . import library_path
        beside = Path(library_path()).resolve().parent.parent / "bin" / "kv-sim"
        if beside.is_file() and os.access(str(beside), os.X_OK):
            return str(beside)
    except Exception:  # no library: look on PATH
        pass
    found = shutil.which("kv-sim")
    if found is None:
        raise KvSimError("cannot find kv-sim: give --kv-sim PATH or KV1000_KV_SIM, or put it on PATH")
    return found


def start_kv_sim(folder: Optional[PathLike] = None, *, program: Optional[PathLike] = None, **settings) -> KvSim:
    """Starts kv-sim outside pytest (a script, a notebook); stop it with
    :meth:`KvSim.stop` or a ``with`` block. ``settings`` as for the marker."""
    return KvSim(find_kv_sim(program), folder or tempfile.mkdtemp(prefix="kv-sim-"), **settings)


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--kv-sim", default=None, metavar="PATH",
                     help="the kv-sim program the kv_sim fixture starts (default: KV1000_KV_SIM, beside "
                          "libkvclient, or on PATH)")


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers",
        "kv_sim(memory=None, memory_text=None, fixed_rate=None, turnaround_us=None, fault_rate=0, "
        "fault_kinds=None, seed=None, fault_delay_us=None, error_digits=None, save=False, log=False): "
        "how the kv_sim fixture starts kv-sim")


@pytest.fixture
def kv_sim_factory(request: pytest.FixtureRequest, tmp_path: Path) -> Iterator[Callable[..., KvSim]]:
    """Starts kv-sim processes for a test, each with the settings given
    (those of the ``kv_sim`` marker), and stops all of them after it."""
    program = find_kv_sim(request.config.getoption("--kv-sim"))
    started: List[KvSim] = []

    def start(**settings) -> KvSim:
        sim = KvSim(program, tmp_path / ("kv-sim-%d" % len(started)), **settings)
        started.append(sim)
        return sim

    try:
        yield start
    finally:
        problems = []
        for sim in started:
            try:
                sim.stop()
            except KvSimError as error:
                problems.append(str(error))
        if problems:
            raise KvSimError("; ".join(problems))


@pytest.fixture
def kv_sim(request: pytest.FixtureRequest, kv_sim_factory: Callable[..., KvSim]) -> Iterator[str]:
    """The path of a kv-sim pseudo-terminal, for the test alone: its settings
    from the test's ``kv_sim`` marker, if any; kv-sim ends after the test."""
    marker = request.node.get_closest_marker("kv_sim")
    sim = kv_sim_factory(**(marker.kwargs if marker is not None else {}))
    yield sim.path
