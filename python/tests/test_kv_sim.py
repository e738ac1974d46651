"""The kv_sim fixture of kv1000.testing, and the package against kv-sim on a
pseudo-terminal: the line a real controller would be on."""
import os
import signal

import pytest

import kv1000
from kv1000.testing import KvSim


def test_five_line_example(kv_sim):
    with kv1000.connect(kv_sim, baud=115200) as s:
        s.write("DM100", [11, 22, 33])
        assert s.read("DM100", 3) == [11, 22, 33]
        assert s.port == kv_sim


@pytest.mark.kv_sim(memory_text="DM00100 = 7 8\nT0005.set = 100\n", fixed_rate=38400)
def test_marker_settings(kv_sim):
    # kv-sim listens at 38400 only: the driver's speed change finds it there.
    with kv1000.connect(kv_sim, baud=38400, timeout=0.5) as s:
        assert s.read("DM100", 2) == [7, 8]
        assert s.read("PT5") == [100]


def test_partial_write_says_what_was_written(kv_sim_factory):
    sim = kv_sim_factory(save=True)
    values = list(range(1, 11))
    with kv1000.connect(sim.path, baud=115200, timeout=0.3, retries=1) as s:
        with pytest.raises(kv1000.ControllerError) as raised:
            s.write("DM65527", values)
    # The first command (eight values) was carried out; the second ran past DM65534.
    assert raised.value.written == 8
    saved = sim.stop()
    assert "DM65527 = 1 2 3 4 5 6 7 8" in saved


def test_bad_reply_from_corrupted_replies(kv_sim_factory):
    sim = kv_sim_factory(fault_rate=1000000, fault_kinds="corrupt")
    with kv1000.connect(sim.path, baud=9600, timeout=0.3, retries=1) as s:
        with pytest.raises(kv1000.BadReply):
            s.read("DM100")


def test_tags_and_restore_through_kv_sim(kv_sim_factory, tmp_path):
    sim = kv_sim_factory(memory_text="DM00100 = 3 4\nMR00105 = 1\n", save=True)
    tags = tmp_path / "tags.toml"
    tags.write_text('[[tag]]\nname = "pair"\naddress = "DM100"\ncount = 2\n\n'
                    '[[tag]]\nname = "relay"\naddress = "MR105"\n')
    with kv1000.connect(sim.path, baud=115200) as s:
        assert s.read_tags(tags) == {"pair": [3, 4], "relay": True}
        assert s.restore(text="DM00200 = 9 9 9\nMR00106 = 1\n") == 4
    saved = sim.stop()
    # MR105 (from the memory file) and MR106 (restored): bits 5 and 6 of channel 1.
    assert "DM00200 = 9 9 9" in saved and "MR00100.U = 96" in saved


def test_factory_sims_are_stopped_after_the_test(pytester, tmp_path):
    """An inner test run notes its kv-sim's process; once that run has
    ended, the process is gone."""
    pid_file = tmp_path / "pid"
    pytester.makepyfile(test_inner="""
        import kv1000
        def test_uses_kv_sim(kv_sim_factory):
            sim = kv_sim_factory()
            open(%r, "w").write(str(sim.process.pid))
            with kv1000.connect(sim.path) as s:
                assert s.read("DM100") == [0]
    """ % str(pid_file))
    result = pytester.runpytest_subprocess("-p", "kv1000.testing")
    result.assert_outcomes(passed=1)
    pid = int(pid_file.read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


def test_kv_sim_that_cannot_start_says_why(tmp_path):
    from kv1000.testing import KvSimError, find_kv_sim
    with pytest.raises(KvSimError,
                       match="kv-sim ended before it served a terminal: kv-sim: --memory: no such file: "):
        KvSim(find_kv_sim(), tmp_path, memory=tmp_path / "missing.txt")


def test_the_test_rig_example_of_the_docs(pytester):
    """docs/python.md's test-rig example runs as it stands."""
    from pathlib import Path
    docs = (Path(__file__).resolve().parents[2] / "docs" / "python.md").read_text()
    section = docs.split("## Test rigs: the kv_sim fixture", 1)[1]
    example = section.split("```python\n", 1)[1].split("```", 1)[0]
    pytester.makepyfile(test_rig=example)
    result = pytester.runpytest_subprocess("-p", "kv1000.testing")
    result.assert_outcomes(passed=3)
