"""The package's own tests: against the host library's built-in simulator
and against kv-sim (the kv_sim fixture of kv1000.testing), through the built
libkvclient (KV1000_LIBRARY_DIR, set by tests/python/CMakeLists.txt)."""
import os

import pytest

import kv1000


@pytest.fixture
def sim():
    """A built-in simulator session at 115200 baud, closed after the test."""
    with kv1000.simulator(baud=115200) as session:
        yield session


@pytest.fixture
def fake_driver():
    """kvhost's stand-in driver module, which gives the outcomes of a broken
    line on demand (KVHOST_FAKE_SCENARIO), or a skip where it is not built."""
    path = os.environ.get("KV1000_FAKE_DRIVER")
    if not path:
        pytest.skip("no stand-in driver module (KV1000_FAKE_DRIVER)")
    return path
