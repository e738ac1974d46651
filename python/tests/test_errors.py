"""Every error kind, as its own exception class with kvhost's kind name."""
import os
import re
import subprocess
import sys

import pytest

import kv1000


def test_classes_share_one_base_and_carry_the_kinds():
    kinds = {
        kv1000.Refused: "refused", kv1000.TimedOut: "timed-out", kv1000.ControllerError: "controller-error",
        kv1000.BadReply: "bad-reply", kv1000.PortError: "port-failure", kv1000.UnknownFailure: "unknown-failure",
        kv1000.UsageError: "usage", kv1000.SetupError: "setup", kv1000.Stopped: "stopped",
    }
    for error_class, kind in kinds.items():
        assert issubclass(error_class, kv1000.Error) and error_class.kind == kind
    assert str(kv1000.TimedOut("no reply")) == "timed-out: no reply"


def test_controller_error_names_the_address():
    with kv1000.simulator(baud=115200, timeout=0.2, retries=1) as s:
        with pytest.raises(kv1000.ControllerError) as raised:
            s.read("DM70000")
    error = raised.value
    assert "the controller has no DM70000: device number out of range (E0)" in error.message
    assert error.status == 7


def test_timed_out():
    # The controller listens at 19200 only: at 9600 nothing is heard.
    with kv1000.simulator(baud=9600, fixed_rate=19200, timeout=0.06, retries=1) as s:
        with pytest.raises(kv1000.TimedOut) as raised:
            s.read("DM100")
    assert "timed out waiting for the controller" in raised.value.message
    assert raised.value.status == 3


def test_port_error():
    with pytest.raises(kv1000.PortError, match="cannot open /dev/kv1000-test-no-such-port"):
        kv1000.connect("/dev/kv1000-test-no-such-port")


def test_setup_error(tmp_path):
    with pytest.raises(kv1000.SetupError, match="cannot load the driver module"):
        kv1000.simulator(module=tmp_path / "libvexon_Keyence_KV1000.so")


@pytest.mark.parametrize("arguments, message", [
    ({"baud": 12345}, 'baud: "12345" is not a rate a serial port takes'),
    ({"retries": 256}, "retries: 256 is out of range"),
    ({"fixed_rate": 4800}, "fixed_rate: 4800 is not a rate"),
])
def test_usage_error_on_open(arguments, message):
    with pytest.raises(kv1000.UsageError, match=message):
        kv1000.simulator(**arguments)


def test_usage_error_on_calls(sim):
    for call, message in [
        (lambda: sim.read("DM"), "the device number is missing"),
        (lambda: sim.read("DM100", 3, "float"), "two-word values"),
        (lambda: sim.read("DM100", contact=True), "contact applies to T, C and CTC"),
        (lambda: sim.force("DM100", True), "force one bit of it"),
        (lambda: sim.dump("DM100.1", 2), "not bits of them"),
        (lambda: sim.restore(), "a path or text="),
    ]:
        with pytest.raises(kv1000.UsageError) as raised:
            call()
        assert message in raised.value.message
    assert sim.last_trace == ""


def test_stopped(sim):
    sim.write("DM100", [5])
    sim.stop()
    with pytest.raises(kv1000.Stopped):
        sim.read("DM100")
    with pytest.raises(kv1000.Stopped) as raised:
        sim.write("DM100", [6])
    assert raised.value.written == 0


def test_stop_from_another_thread_ends_a_read_under_way():
    import threading
    with kv1000.simulator(baud=9600, fixed_rate=19200, timeout=3, retries=3) as s:
        timer = threading.Timer(0.3, s.stop)
        timer.start()
        with pytest.raises(kv1000.Stopped):
            s.read("DM100")  # would take 9 s without the stop
        timer.join()


@pytest.mark.parametrize("scenario, error_class, message", [
    ("refuse", kv1000.Refused, "request refused by the driver"),
    ("badframe", kv1000.BadReply, "malformed reply from the controller"),
    ("portfail", kv1000.PortError, "port failure"),
    ("overrun", kv1000.UnknownFailure, "stored beyond the 2 byte(s)"),
])
def test_outcomes_of_a_broken_line(fake_driver, monkeypatch, scenario, error_class, message):
    monkeypatch.setenv("KVHOST_FAKE_SCENARIO", scenario)
    with kv1000.simulator(module=fake_driver) as s:
        assert s.module_version == "FAKE-DRIVER"
        with pytest.raises(error_class, match=re.escape(message)):
            s.read("DM100")


def test_library_not_found_names_where_it_looked(tmp_path):
    program = "import kv1000\ntry:\n    kv1000.version()\nexcept kv1000.LibraryNotFound as error:\n    print(error)\n"
    environment = dict(os.environ, KV1000_LIBRARY_DIR=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", program], env=environment, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60, check=True)
    assert ("libkvclient.so is not in KV1000_LIBRARY_DIR=%s" % tmp_path) in result.stdout.decode()
