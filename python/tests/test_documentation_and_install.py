"""The top-level README's script as written, and the package installed by CMake and by pip."""
import os
import re
import shutil
import site
import subprocess
import sys

import pytest

from conftest import source_dir

BUILD_DIR = os.environ["KD_BUILD_DIR"]  # the build under test
SITE_DIR = os.environ.get("KD_PYTHON_SITE_DIR")  # a directory the build names, else none


def run_python(code, env_extra, cwd, interpreter=sys.executable):
    env = {key: value for key, value in os.environ.items()
           if key not in ("MORVEK_LIBRARY", "PYTHONPATH", "KDSIM_CHASSIS")}
    env.update(env_extra)
    return subprocess.run([interpreter, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=120)


def test_readme_five_line_script_runs():
    text = (source_dir() / "README.md").read_text()
    script = re.search(r"PYTHONPATH=python /usr/bin/python3 - <<'EOF'\n(.*?)EOF", text, re.S).group(1)
    assert len(script.strip().splitlines()) == 5
    # The driver of the build under test, which need not be build/default.
    result = run_python(script, {"PYTHONPATH": str(source_dir() / "python"),
                                 "MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]}, source_dir())
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("0xa5 Morvek Instruments,KD2700,KD27-000055")


def install(components, prefix, destdir=None):
    env = dict(os.environ, DESTDIR=str(destdir)) if destdir else None
    for component in components:
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix), "--component",
                        component], check=True, capture_output=True, env=env)


def test_installed_package_finds_the_installed_driver(tmp_path):
    prefix = tmp_path / "prefix"
    install(("morvek", "simvisa", "python"), prefix)
    # A prefix no interpreter searches: the interpreter's layout below it, for PYTHONPATH.
    packages = prefix / (SITE_DIR or f"lib/python3.{sys.version_info.minor}/site-packages")
    assert sorted(path.name for path in (packages / "morvek").iterdir()) == sorted(
        [path.name for path in (source_dir() / "python" / "morvek").iterdir()
         if path.suffix in (".py", ".typed")] + ["_installed.py"])
    result = run_python("import morvek; print(morvek.load_library());"
                        "print([m.resource for m in morvek.scan()])",
                        {"PYTHONPATH": str(packages)}, tmp_path)
    assert result.returncode == 0, result.stderr
    library, modules = result.stdout.splitlines()
    assert os.path.realpath(library).startswith(str(prefix) + os.sep)
    assert modules == "['VXI0::55::INSTR', 'VXI0::10::INSTR']"


def test_readme_morvek_library_examples_name_the_driver_where_it_lies(tmp_path):
    text = (source_dir() / "python" / "README.md").read_text()
    examples = re.findall(r"^MORVEK_LIBRARY=(\S+) python3 myscript\.py", text, re.M)
    assert len(examples) == 2
    installed, built = examples
    # The install example: where `cmake --install --prefix` puts the driver.
    assert installed.startswith("/opt/kd2700/")
    prefix = tmp_path / "kd2700"
    install(("morvek", "simvisa"), prefix)
    built_paths = {"$PWD/build/default": BUILD_DIR, "/opt/kd2700": str(prefix)}
    for example in (installed, built):
        root = next(root for root in built_paths if example.startswith(root))
        library = built_paths[root] + example[len(root):]
        result = run_python("import morvek; print(morvek.load_library()); print(len(morvek.scan()))",
                            {"PYTHONPATH": str(source_dir() / "python"), "MORVEK_LIBRARY": library},
                            source_dir())
        assert result.returncode == 0, f"{example}: {result.stderr}"
        assert result.stdout.split() == [library, "2"]


@pytest.mark.parametrize("prefix, directory", [
    ("/usr", "/usr/lib/python3/dist-packages"),  # Debian's own, as in python3-morvek
    ("/usr/local", f"/usr/local/lib/python3.{sys.version_info.minor}/dist-packages"),
])
def test_cmake_installs_where_debians_python_looks(tmp_path, prefix, directory):
    install(("python",), prefix, destdir=tmp_path)
    installed = [path.parent.parent for path in tmp_path.rglob("morvek/__init__.py")]
    if SITE_DIR:  # the build's own choice
        directory = f"{prefix}/{SITE_DIR}"
    else:
        assert directory in site.getsitepackages()
    assert installed == [tmp_path / directory.lstrip("/")]


def leftovers(folder, run):
    """What run() adds to folder's top, folders with a "/" after them (as git matches them)."""
    before = set(folder.iterdir())
    run()
    return sorted(path.name + ("/" if path.is_dir() else "") for path in folder.iterdir()
                  if path not in before)


def copy_package(destination, origin=None):
    """What pip builds the package from (pyproject.toml, the README it names and
    the package's own files), not what an earlier build left beside them."""
    origin = origin or source_dir() / "python"
    (destination / "morvek").mkdir(parents=True)
    for name in ("pyproject.toml", "README.md"):
        shutil.copy2(origin / name, destination / name)
    for path in (origin / "morvek").iterdir():
        if path.is_file() and path.suffix in (".py", ".typed"):
            shutil.copy2(path, destination / "morvek" / path.name)


def pip_install(source, target):
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                    "--no-index", "--target", str(target), str(source)], check=True,
                   capture_output=True)


@pytest.fixture(params=["clean", "built before"])
def package_tree(request, tmp_path):
    """The package's folder as cloned, or as a user's own pip install left it
    (python/build/, python/morvek.egg-info/)."""
    if request.param == "clean":
        return source_dir() / "python"
    tree = tmp_path / "user-tree"
    copy_package(tree)
    pip_install(tree, tmp_path / "user-target")
    assert (tree / "build").is_dir() and list(tree.glob("*.egg-info"))
    return tree


def test_pip_installs_the_package_offline_and_git_ignores_its_build_files(tmp_path, package_tree):
    source = tmp_path / "source"  # pip writes its build files beside the sources
    copy_package(source, package_tree)
    target = tmp_path / "target"
    left = leftovers(source, lambda: pip_install(source, target))
    assert (target / "morvek" / "py.typed").exists()
    result = run_python("import morvek; print(morvek.__file__, len(morvek.scan()))",
                        {"PYTHONPATH": str(target), "MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]},
                        tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(str(target)) and result.stdout.split()[1] == "2"
    # What the build left in the source folder is ignored in this source tree.
    assert left
    ignored = subprocess.run(["git", "check-ignore", "--no-index", "--verbose", "--non-matching",
                              *(f"python/{path}" for path in left)], cwd=source_dir(),
                             capture_output=True, text=True)
    assert [line for line in ignored.stdout.splitlines() if line.startswith("::")] == []


def test_pip_installs_into_a_venv_with_the_system_packages(tmp_path, package_tree):
    # As python/README.md says: Debian's python3 refuses pip outside a virtual environment.
    text = (source_dir() / "python" / "README.md").read_text()
    commands = re.search(r"\n(python3 -m venv --system-site-packages .*?)\n```", text, re.S).group(1)
    home = tmp_path / "home"
    home.mkdir()
    copy_package(tmp_path / "python", package_tree)
    env = dict(os.environ, HOME=str(home), PATH="/usr/bin:/bin")
    subprocess.run(["bash", "-euc", commands], cwd=tmp_path, env=env, check=True,
                   capture_output=True)
    result = run_python("import morvek, pytest; print(morvek.__file__, len(morvek.scan()))",
                        {"MORVEK_LIBRARY": os.environ["MORVEK_LIBRARY"]}, tmp_path,
                        interpreter=str(home / "morvek-venv" / "bin" / "python"))
    assert result.returncode == 0, result.stderr
    # The venv's own copy, beside Debian's packages (pytest among them).
    assert result.stdout.startswith(str(home / "morvek-venv")) and result.stdout.split()[1] == "2"
