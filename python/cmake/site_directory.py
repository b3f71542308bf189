"""Prints the directory, relative to the prefix given, where this interpreter looks for
packages installed below that prefix: Debian's python3 searches /usr/lib/python3/dist-packages
for /usr and /usr/local/lib/python3.X/dist-packages for /usr/local. For another prefix,
which no interpreter searches, the interpreter's own layout below it (PREFIX/lib/python3.X/
site-packages), to be named in PYTHONPATH."""
import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
# Directories of this prefix, not of a longer one below it (/usr/local/lib for /usr).
searched = [path for path in site.getsitepackages()
            if os.path.relpath(path, prefix).split(os.sep)[0] == "lib"]
directory = searched[0] if searched else sysconfig.get_path(
    "purelib", "posix_prefix", {"base": prefix, "platbase": prefix})
print(os.path.relpath(directory, prefix))
