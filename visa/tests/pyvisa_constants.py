#!/usr/bin/env python3
"""The project's VISA headers and status texts against pyvisa's own tables.

Usage: pyvisa_constants.py <C compiler> <include directory> <path to libsimvisa.so.1>

Every VI_ constant pyvisa.constants defines must be defined by visa.h (or
visatype.h / vpptype.h) with the same value; a C program compiled against the
headers prints them. Every status code pyvisa knows must have a description
from viStatusDesc that names it. Exit code 77 (skipped) without pyvisa.
"""
import ctypes
import os
import subprocess
import sys
import tempfile

try:
    from pyvisa import constants
except ImportError as error:
    print(f"pyvisa is not available ({error}); install python3-pyvisa to run this test")
    sys.exit(77)


def pyvisa_constants():
    return {name: value for name, value in vars(constants).items()
            if name.startswith("VI_") and isinstance(value, int)}


def header_values(compiler, include, names):
    """Compiles a probe printing each name the headers define; returns name -> value."""
    lines = ['#include <stdio.h>', '#include "visa.h"', '#include "vpptype.h"', "int main(void) {"]
    for name in sorted(names):
        lines += [f"#ifdef {name}",
                  f'  printf("{name} %lld\\n", (long long)({name}));',
                  "#endif"]
    lines += ["  return 0;", "}"]
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "probe.c")
        program = os.path.join(work, "probe")
        with open(source, "w") as out:
            out.write("\n".join(lines) + "\n")
        subprocess.run([compiler, "-std=c99", "-Wall", "-Werror", "-I", include, source, "-o", program],
                       check=True)
        output = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in output.splitlines():
        name, value = line.split()
        values[name] = int(value)
    return values


def main(compiler, include, library):
    failures = []
    expected = pyvisa_constants()
    defined = header_values(compiler, include, expected)
    for name, value in sorted(expected.items()):
        if name not in defined:
            failures.append(f"{name} is not defined by the headers")
        elif defined[name] & 0xFFFFFFFF != value & 0xFFFFFFFF:
            failures.append(f"{name} is 0x{defined[name] & 0xFFFFFFFF:08X}, pyvisa has 0x{value & 0xFFFFFFFF:08X}")
    print(f"{len(expected)} constants compared")

    visa = ctypes.CDLL(library)
    text = ctypes.create_string_buffer(256)
    status_names = {}
    for name, value in expected.items():
        if name.startswith(("VI_SUCCESS", "VI_WARN_", "VI_ERROR_")):
            status_names.setdefault(value, []).append(name)
    for code in constants.StatusCode:
        status = visa.viStatusDesc(0, ctypes.c_int(int(code)), text)
        description = text.value.decode()
        if status != 0:
            failures.append(f"viStatusDesc does not know {code.name} (0x{int(code) & 0xFFFFFFFF:08X})")
        elif not any(description.startswith(name + ":") for name in status_names.get(int(code), [])):
            failures.append(f"description of {code.name} names no constant of its value: {description!r}")
    print(f"{len(constants.StatusCode)} status codes described")

    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
