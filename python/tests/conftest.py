"""Fixtures: a session to the default simulated chassis' KD2700 at LA 55, and the command log."""
import os
import pathlib

import pytest

import morvek

RESOURCE = "VXI0::55::INSTR"


@pytest.fixture
def kd():
    with morvek.Session(RESOURCE, reset=True) as session:
        yield session


@pytest.fixture
def log(tmp_path):
    """The driver's command log on; calling the fixture's value returns the lines so far."""
    path = tmp_path / "commands.log"
    morvek.set_command_log(path)

    def lines():
        return path.read_text().splitlines()
    yield lines
    morvek.set_command_log(None)


def source_dir() -> pathlib.Path:
    return pathlib.Path(os.environ.get("KD_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
