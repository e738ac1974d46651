"""Every call of a session, on the built-in simulator."""
import math
import threading

import pytest

import kv1000


def test_versions_and_paths(sim):
    assert kv1000.version() == kv1000.__version__
    assert sim.module_version == "KEYENKV-VER2.7"
    assert sim.module_path.endswith("libvexon_Keyence_KV1000.so")
    assert sim.host_library_path.endswith("libPelkor.so")
    assert sim.port == "built-in simulator" and sim.baud == 115200
    assert kv1000.library_path().endswith("libkvclient.so")


@pytest.mark.parametrize("address, values, format, read_count, expected", [
    ("DM100", [0, 1, 65535], "unsigned", 3, [0, 1, 65535]),
    ("DM110", [-32768, -1, 32767], "signed", 3, [-32768, -1, 32767]),
    ("DM120", [-2147483648, 70000], "32-bit", 4, [-2147483648, 70000]),
    ("DM130", [1.5, -0.25], "float", 4, [1.5, -0.25]),
    ("PT5", [100000], "unsigned", 1, [100000]),
    ("ZD1", [-5], "signed", 1, [-5]),
    ("W1A", ["0x1F", "ffff"], "hex", 2, [31, 65535]),
    ("MR1200.U", [0x8001], "unsigned", 1, [0x8001]),
])
def test_write_then_read(sim, address, values, format, read_count, expected):
    assert sim.write(address, values, format) == read_count
    assert sim.read(address, read_count, format) == expected


def test_read_types_and_defaults(sim):
    sim.write("DM100", [0x0008, 0xFFFF])
    assert sim.read("DM100") == [8]  # one value when no count is given
    assert sim.read("DM100", 2, "signed") == [8, -1]
    assert sim.read_one("DM100.3") is True
    assert sim.read("DM100.2", 3) == [False, True, False]
    assert sim.read("DM101.14", 4) == [True, True, False, False]
    sim.write("DM200", [0.1], "float")
    (value,) = sim.read("DM200", format="float")
    assert math.isclose(value, 0.1, rel_tol=1e-7) and isinstance(value, float)
    assert sim.read("DM100", 2, "hex") == [8, 65535]


def test_force_relays_word_bits_and_contacts(sim):
    sim.force("MR1203", True)
    assert sim.read("MR1202", 3) == [False, True, False]
    sim.force("MR1203", False)
    assert sim.read_one("MR1203") is False
    sim.force("DM300.15", True)
    assert sim.read("DM300") == [0x8000]
    sim.force("T5", True)
    assert sim.read_one("T5", contact=True) is True
    assert sim.read("T4", 3, contact=True) == [False, True, False]


def test_read_text_as_kvhost_prints_it(sim):
    sim.write("DM100", [11, 22, 33])
    assert sim.read_text("DM100", 3) == "DM100  11\nDM101  22\nDM102  33\n"
    assert sim.read_text("DM100", 2, "hex") == "DM100  0x000B\nDM101  0x0016\n"
    sim.write("DM102", [-1], "signed")
    assert sim.read_text("DM101", 2, "signed") == "DM101  22\nDM102  -1\n"


def test_write_refuses_before_sending(sim):
    for address, values, format, message in [
        ("DM100", [65536], "unsigned", "out of range (0 to 65535)"),
        ("DM100", [-1], "unsigned", "not an unsigned number"),
        ("DM100", [1.5], "unsigned", "not a whole number"),
        ("DM100", [math.inf], "float", "not a finite number"),
        ("AT0", [1], "unsigned", "read-only"),
        ("MR1203", [1], "unsigned", "is a bit"),
        ("DM100", ["x"], "hex", "not a hexadecimal number"),
        ("DM100", [1], "octal", "format 'octal' is not one of"),
    ]:
        with pytest.raises(kv1000.UsageError) as raised:
            sim.write(address, values, format)
        assert message in raised.value.message, (address, values)
        assert raised.value.kind == "usage" and isinstance(raised.value, ValueError)
    assert sim.read("DM100") == [0]


def test_read_tags(sim, tmp_path):
    sim.write("DM100", [1.5], "float")
    sim.write("DM102", [65535, 7])
    sim.force("T5", True)
    tags = tmp_path / "line3.toml"
    tags.write_text('[[tag]]\nname = "speed"\naddress = "DM100"\nformat = "float"\n\n'
                    '[[tag]]\nname = "recipe"\naddress = "DM102"\ncount = 2\nformat = "signed"\n\n'
                    '[[tag]]\nname = "done"\naddress = "T5"\ncontact = true\n')
    result = sim.read_tags(tags)
    assert result == {"speed": 1.5, "recipe": [-1, 7], "done": True}
    assert list(result) == ["speed", "recipe", "done"]
    assert "RDS DM00100 4" in sim.last_trace  # the adjacent tags share one request


def test_read_tags_failure_keeps_what_was_read(tmp_path):
    tags = tmp_path / "tags.toml"
    tags.write_text('[[tag]]\nname = "a"\naddress = "DM100"\n\n[[tag]]\nname = "gone"\naddress = "DM70000"\n')
    with kv1000.simulator(baud=115200, timeout=0.2, retries=1, memory_text="DM00100 = 9\n") as s:
        with pytest.raises(kv1000.ControllerError) as raised:
            s.read_tags(tags)
    assert raised.value.values == {"a": 9}
    assert "gone" in raised.value.message and "DM70000" in raised.value.message
    bad = tmp_path / "bad.toml"
    bad.write_text('[[tag]]\nname = "a"\n')
    with kv1000.simulator() as s, pytest.raises(kv1000.UsageError, match="bad.toml:1:"):
        s.read_tags(bad)


def test_dump_restore_round_trip(tmp_path):
    with kv1000.simulator(baud=115200, memory_text="DM00100 = 11 22 0 33\nT0002.contact = 1\n") as source:
        words = source.dump("DM100", 4)
        contacts = source.dump("T1", 3, contact=True)
    assert words.startswith("# dump DM100 4 from built-in simulator at ")
    assert "\nDM100 = 11 22 0 33\n" in words
    assert "\nT1.contact = 0 1 0\n" in contacts
    saved = tmp_path / "dm.txt"
    saved.write_text(words)
    with kv1000.simulator(baud=115200, memory_text="DM00102 = 5\n") as target:
        assert target.restore(saved) == 4
        assert target.read("DM100", 4) == [11, 22, 0, 33]
        assert target.restore(text=contacts) == 3
        assert target.read("T1", 3, contact=True) == [False, True, False]
        with pytest.raises(kv1000.UsageError, match=r"\(nothing written\)"):
            target.restore(text="DM00100 = 1\nDM00101 = nope\n")
        assert target.read("DM100") == [11]


def test_simulator_memory_and_settings(tmp_path):
    memory = tmp_path / "memory.txt"
    memory.write_text("DM00100 = 1234\n")
    log = tmp_path / "trace.log"
    with kv1000.simulator(memory, memory_text="DM00101 = 42\n", baud=38400, log=log) as s:
        assert s.read("DM100", 2) == [1234, 42]
    text = log.read_text()
    assert "opened built-in simulator at 38400 baud" in text and ">> SP 2\\r\\n" in text
    with pytest.raises(kv1000.UsageError, match="memory_text: line 1"):
        kv1000.simulator(memory_text="DM00100 = 70000\n")


def test_configure_changes_the_next_requests(tmp_path):
    with kv1000.simulator(baud=9600, fixed_rate=19200, timeout=3, retries=3) as s:
        s.configure(timeout=0.05, retries=1)
        with pytest.raises(kv1000.TimedOut, match="within the time-out 50 ms"):
            s.read("DM100")
        with pytest.raises(kv1000.UsageError, match="out of range"):
            s.configure(timeout=70)


def test_sessions_apart_and_on_threads():
    """Sessions on several threads, each with its own simulator and its own
    copy of the driver module; one closed early leaves the others talking."""
    failures = []

    def work(number):
        try:
            with kv1000.simulator(baud=115200) as s:
                for round in range(5):
                    values = [number * 100 + round * 10 + index for index in range(8)]
                    s.write("DM100", values)
                    if s.read("DM100", 8) != values:
                        failures.append((number, round))
        except kv1000.Error as error:
            failures.append((number, str(error)))

    threads = [threading.Thread(target=work, args=(number,)) for number in range(1, 5)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []


def test_one_session_from_several_threads_takes_turns(sim):
    errors = []

    def work(number):
        try:
            for _ in range(5):
                sim.write("DM%d" % (100 + number), [number])
                assert sim.read("DM%d" % (100 + number)) == [number]
        except Exception as error:  # the thread's failure, for the test
            errors.append(error)

    threads = [threading.Thread(target=work, args=(number,)) for number in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert errors == []


def test_closed_session():
    s = kv1000.simulator()
    s.close()
    s.close()
    assert s.closed
    with pytest.raises(kv1000.UsageError, match="closed"):
        s.read("DM100")
