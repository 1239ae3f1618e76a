"""Paths the tests need, from the test command's environment (CTest sets
them; see tests/CMakeLists.txt)."""

import os
import subprocess

import pytest

FIXTURES = os.environ.get("TAVSOUND_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "..",
                                                            "tests", "fixtures"))
TOOL = os.environ.get("TAVSOUND_TOOL", "tavsound")
EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")


def fixture(name):
    return os.path.join(FIXTURES, name)


def run_tool(*args):
    """Runs the tavsound tool; its completed process."""
    return subprocess.run([TOOL, *args], capture_output=True, check=False)


@pytest.fixture
def tool():
    return run_tool
