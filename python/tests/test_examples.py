"""The examples run as python/README.md shows them."""
import os
import re
import subprocess
import sys

import pytest

from conftest import source_dir

TUTORIAL = source_dir() / "python" / "examples" / "tutorial.py"


def readme_block(after):
    text = (source_dir() / "python" / "README.md").read_text()
    return re.search(after + r"\n\n```\w+\n(.*?)```", text, re.S).group(1)


def test_the_readme_shows_the_tutorial_as_it_is():
    shown = readme_block(r"PYTHONPATH=python /usr/bin/python3 python/examples/tutorial.py\n```")
    assert shown == TUTORIAL.read_text()


@pytest.mark.parametrize("chassis, changes", [
    ("", {}),  # the default chassis
    ("python/examples/loopback.toml", {
        "KD2700 modules: VXI0::55::INSTR, VXI0::10::INSTR": "KD2700 modules: VXI0::55::INSTR",
        "port 1 reads 0x00": "port 1 reads 0xA5"}),
])
def test_the_tutorial_prints_what_the_readme_shows(tmp_path, chassis, changes):
    expected = readme_block("It prints:")
    for shown, printed in changes.items():
        assert shown in expected
        expected = expected.replace(shown, printed)
    env = dict(os.environ, KDSIM_CHASSIS=str(source_dir() / chassis) if chassis else "",
               PYTHONPATH=str(source_dir() / "python"))
    result = subprocess.run([sys.executable, str(TUTORIAL)], env=env, cwd=tmp_path,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == expected
