"""Ctrl-C during a read: the read ends at once, as stopped, with no values,
and KeyboardInterrupt goes on. Run in a child process that gets a real
SIGINT while its main thread waits in the read."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import kv1000

CHILD = textwrap.dedent("""
    import sys, time
    import kv1000
    port = sys.argv[1]
    if port == "simulator":
        # The controller listens at 19200 only: at 9600 a read hears nothing
        # for its three attempts of 3 s.
        s = kv1000.simulator(baud=9600, fixed_rate=19200)
    else:
        s = kv1000.connect(port, baud=9600)
    values = None
    started = time.monotonic()
    try:
        print("reading", flush=True)
        values = s.read("DM100", 4)
        print("read", values, flush=True)
    except KeyboardInterrupt:
        print("interrupted after %.2f s, values %r" % (time.monotonic() - started, values), flush=True)
    try:
        s.read("DM100")
    except kv1000.Stopped as error:
        print("then:", error.kind, flush=True)
    s.close()
""")


@pytest.mark.parametrize("where", ["simulator", "kv-sim"])
def test_ctrl_c_stops_a_read(where, kv_sim_factory):
    if where == "kv-sim":
        # Every reply lost: a read waits out its time-outs.
        port = kv_sim_factory(fault_rate=1000000, fault_kinds="drop").path
    else:
        port = "simulator"
    child = subprocess.Popen([sys.executable, "-c", CHILD, port], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline().decode().strip() == "reading"
        time.sleep(0.5)  # well inside the read's first time-out
        child.send_signal(signal.SIGINT)
        output, errors = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(timeout=10)
    lines = output.decode().splitlines()
    assert child.returncode == 0, errors.decode()
    assert lines[0].startswith("interrupted after ") and lines[0].endswith("values None"), lines
    assert float(lines[0].split()[2]) < 3.0, lines  # the first time-out alone would be 3 s
    assert lines[1] == "then: stopped"
