"""The README scripts as written, and the package installed by CMake and by pip."""
import os
import re
import shutil
import subprocess
import sys

from conftest import source_dir

BUILD_DIR = os.environ["KD_BUILD_DIR"]  # the build under test


def run_python(code, env_extra, cwd):
    env = {key: value for key, value in os.environ.items()
           if key not in ("MORVEK_LIBRARY", "PYTHONPATH", "KDSIM_CHASSIS")}
    env.update(env_extra)
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=120)


def test_tutorial_prints_what_the_readme_shows(tmp_path):
    text = (source_dir() / "python" / "README.md").read_text()
    script = re.search(r"with this `tutorial.py`:\n\n```python\n(.*?)```", text, re.S).group(1)
    shown = re.search(r"It prints:\n\n```text\n(.*?)```", text, re.S).group(1)
    result = run_python(script, {
        "KDSIM_CHASSIS": str(source_dir() / "python" / "examples" / "loopback.toml"),
        "PYTHONPATH": str(source_dir() / "python"),
        "MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == shown


def test_readme_five_line_script_runs():
    text = (source_dir() / "README.md").read_text()
    script = re.search(r"PYTHONPATH=python /usr/bin/python3 - <<'EOF'\n(.*?)EOF", text, re.S).group(1)
    assert len(script.strip().splitlines()) == 5
    # The driver of the build under test, which need not be build/default.
    result = run_python(script, {"PYTHONPATH": str(source_dir() / "python"),
                                 "MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]}, source_dir())
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("0xa5 Morvek Instruments,KD2700,KD27-000055")


def test_installed_package_finds_the_installed_driver(tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("morvek", "simvisa", "python"):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix), "--component",
                        component], check=True, capture_output=True)
    packages = prefix / os.environ.get("KD_PYTHON_INSTALL_DIR", "lib/python3/dist-packages")
    result = run_python("import morvek; print(morvek.load_library());"
                        "print([m.resource for m in morvek.scan()])",
                        {"PYTHONPATH": str(packages)}, tmp_path)
    assert result.returncode == 0, result.stderr
    library, modules = result.stdout.splitlines()
    assert os.path.realpath(library).startswith(str(prefix) + os.sep)
    assert modules == "['VXI0::55::INSTR', 'VXI0::10::INSTR']"


def test_pip_installs_the_package_offline(tmp_path):
    source = tmp_path / "source"  # pip writes its build files beside the sources
    shutil.copytree(source_dir() / "python", source, ignore=shutil.ignore_patterns("tests"))
    target = tmp_path / "target"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-index", "--target", str(target), str(source)], check=True,
                   capture_output=True)
    result = run_python("import morvek; print(morvek.__file__, len(morvek.scan()))",
                        {"PYTHONPATH": str(target), "MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]},
                        tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(str(target)) and result.stdout.split()[1] == "2"
