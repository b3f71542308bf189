"""Codes against the driver's headers, finding the library, and the command log."""
import os
import re

import pytest

import morvek
from morvek import _library
from conftest import source_dir


def header_defines():
    defines = {}
    for header in ("driver/include/Morvek.h", "visa/include/visa.h", "visa/include/vpptype.h"):
        text = (source_dir() / header).read_text()
        for name, value in re.findall(r"#define\s+(\w+)\s+\(\(ViStatus\)(0x[0-9A-Fa-f]+)U?\)", text):
            defines[name] = int(value, 16)
        for name, value in re.findall(r"#define\s+(MORVEK_\w+)\s+(\d+)\b", text):
            defines[name] = int(value)
        for name, offset in re.findall(
                r"#define\s+(MORVEK_ERROR_\w+)\s+\(VI_INSTR_ERROR_OFFSET \+ (0x[0-9A-Fa-f]+)\)", text):
            defines[name] = 0xBFFC0800 + int(offset, 16)
    return defines


@pytest.mark.parametrize("enum, prefix, names", [
    (morvek.Direction, "MORVEK_", {"INPUT": "INPUT", "OUTPUT": "OUTPUT"}),
    (morvek.ClockSource, "MORVEK_CLOCK_", None),
    (morvek.Polarity, "MORVEK_POLARITY_", {"NORMAL": "NORM", "INVERTED": "INV"}),
    (morvek.RegisterSource, "MORVEK_REG_", None),
    (morvek.StatusRegister, "MORVEK_REG_", None),
    (morvek.Edge, "MORVEK_EDGE_", None),
])
def test_keyword_codes_are_the_drivers(enum, prefix, names):
    defines = header_defines()
    for member in enum:
        assert defines[prefix + (names or {}).get(member.name, member.name)] == member.value
    assert morvek.TriggerOutSource.IMM == defines["MORVEK_TRIGOUT_IMM"]
    assert morvek.InterruptSource.GLOB == defines["MORVEK_INTERRUPT_GLOB"]


def test_status_names_have_the_header_values_and_cover_the_drivers_own():
    defines = header_defines()
    for name, code in morvek.STATUS_CODES.items():
        if name in defines:
            assert code & 0xFFFFFFFF == defines[name], name
    own = {n for n in defines if n.startswith("MORVEK_ERROR_")}
    assert own and own <= set(morvek.STATUS_CODES)


@pytest.mark.parametrize("explicit, environment", [
    ("/nonexistent/libMorvek_32.so.1", None),
    (None, "/nonexistent/env/libMorvek_32.so.1"),
])
def test_a_named_library_is_the_only_candidate_and_a_miss_names_it(monkeypatch, explicit,
                                                                    environment):
    monkeypatch.setenv(_library.LIBRARY_ENVIRONMENT_VARIABLE, environment or "")
    with pytest.raises(morvek.LibraryNotFoundError) as raised:
        _library.open_library(explicit)
    named = explicit or environment
    assert raised.value.tried == [(named, "no such file")]
    assert named in str(raised.value)


def fake_source_tree(root, presets, driver):
    """A source tree beside the package with build/<preset>/driver for each preset, each a link
    to the folder of ``driver`` (the driver finds its VISA binding beside itself)."""
    (root / "driver" / "include").mkdir(parents=True)
    (root / "driver" / "include" / "Morvek.h").touch()
    (root / "python" / "morvek").mkdir(parents=True)
    for preset in presets:
        (root / "build" / preset).mkdir(parents=True)
        (root / "build" / preset / "driver").symlink_to(os.path.dirname(driver))
    return str(root / "python" / "morvek")


@pytest.mark.parametrize("presets, loaded", [
    (("asan", "default", "zz"), "default"),  # build/default first, whatever the order of names
    (("zz", "asan"), "asan"),                # else the others by name
])
def test_without_a_name_the_search_tries_the_build_trees_then_the_loader(monkeypatch, tmp_path,
                                                                         presets, loaded):
    package = fake_source_tree(tmp_path, presets, os.environ["MORVEK_LIBRARY"])
    monkeypatch.delenv(_library.LIBRARY_ENVIRONMENT_VARIABLE)
    monkeypatch.setattr(_library, "_PACKAGE_DIRECTORY", package)
    build = tmp_path / "build"
    places = list(_library.candidates())
    assert places == [str(build / "default" / "driver" / _library.SONAME)] + [
        str(build / preset / "driver" / _library.SONAME)
        for preset in sorted(presets) if preset != "default"] + [_library.SONAME]
    assert _library.open_library()[1] == str(build / loaded / "driver" / _library.SONAME)


@pytest.mark.parametrize("platform, bits, name, loader", [
    ("linux", 64, "libMorvek_32.so.1", "CDLL"),
    ("win32", 64, "Morvek_64.dll", "CDLL"),    # WIN64: one calling convention
    ("win32", 32, "Morvek_32.dll", "WinDLL"),  # WINNT: the functions are __stdcall
])
def test_each_platform_has_its_drivers_name_and_calling_convention(platform, bits, name, loader):
    assert _library.platform_driver(platform, bits) == (name, loader)


def test_a_32_bit_windows_python_loads_morvek_32_dll_as_a_windll(monkeypatch):
    loaded = []

    class Library:
        """Every function there, as ctypes gives it."""
        def __getattr__(self, function):
            value = type("Function", (), {})()
            setattr(self, function, value)
            return value

    def loader(kind):
        def load(path):
            loaded.append((kind, path))
            return Library()
        return load

    monkeypatch.delenv(_library.LIBRARY_ENVIRONMENT_VARIABLE)
    monkeypatch.setattr(_library, "_installed_candidate", lambda: None)
    name, kind = _library.platform_driver("win32", 32)
    monkeypatch.setattr(_library, "DRIVER_NAME", name)
    monkeypatch.setattr(_library, "LOADER", kind)
    monkeypatch.setattr(_library.ctypes, "WinDLL", loader("WinDLL"), raising=False)
    monkeypatch.setattr(_library.ctypes, "CDLL", loader("CDLL"))
    library, path = _library.open_library()
    assert path == "Morvek_32.dll"
    assert loaded == [("WinDLL", "Morvek_32.dll")]
    assert library.morvek_init.restype is _library.ViStatus


def test_a_library_without_the_drivers_functions_is_refused():
    libc = "libc.so.6"
    with pytest.raises(morvek.LibraryNotFoundError) as raised:
        _library.open_library(libc)
    assert "not the KD2700 driver" in raised.value.tried[0][1]


def test_command_log_context_switches_the_log_on_and_off(kd, tmp_path):
    path = tmp_path / "session.log"
    with morvek.command_log(path):
        kd.trigger()
    kd.trigger()
    assert path.read_text() == "TRIG:SEQ:IMM\n*ESR?\n"


def test_a_log_that_cannot_be_written_reports_and_stays_on_until_switched_off(kd, tmp_path):
    path = tmp_path / "missing" / "x.log"
    with pytest.raises(morvek.MorvekError) as raised:
        morvek.set_command_log(path)
    assert raised.value.name == "MORVEK_ERROR_LOG_OPEN"
    try:
        with pytest.raises(morvek.MorvekError):
            kd.trigger()  # delivered, then the log fails
    finally:
        morvek.set_command_log(None)
    kd.trigger()


_C_TYPES = {"ViSession": "ViSession", "ViStatus": "ViStatus", "ViInt16": "ViInt16",
            "ViUInt16": "ViUInt16", "ViBoolean": "ViBoolean", "ViInt32": "ViInt32"}
_TEXT_TYPES = {"ViRsrc", "ViString", "ViConstRsrc", "ViConstString"}


def expected_ctype(parameter):
    """The ctypes type a C parameter declaration needs ("ViInt16 *data", "ViChar message[]")."""
    words = parameter.replace("*", " * ").replace("[]", " [] ").split()
    base = words[0] if words[0] != "const" else words[1]
    indirect = "*" in words or "[]" in words
    if base in _TEXT_TYPES or base == "ViChar":
        return _library.ViString
    if base == "ViPSession":
        return _library.POINTER(_library.ViSession)
    ctype = getattr(_library, _C_TYPES[base])
    return _library.POINTER(ctype) if indirect else ctype


def test_every_exported_function_has_the_headers_prototype():
    header = (source_dir() / "driver" / "include" / "Morvek.h").read_text()
    declared = {name: [p.strip() for p in params.split(",")]
                for name, params in re.findall(r"MORVEK_API\s+ViStatus\s+(\w+)\s*\(([^)]*)\)", header)}
    assert set(declared) == set(_library.PROTOTYPES)
    for name, params in declared.items():
        assert [expected_ctype(p) for p in params] == list(_library.PROTOTYPES[name]), name
