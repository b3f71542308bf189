#!/usr/bin/env bash
# Checks that scripts/setup.sh installs, by Depends alone, every Debian
# package the build and the tests use: a machine that already has more
# (recommended packages, say) must not hide a gap a fresh machine would hit.
#   scripts/check-setup-closure.sh [build directory, default build/default]
# Needed are the owners of the CMake package files the configured build found
# (the *_DIR entries of its CMakeCache.txt) and of what the tests run (the
# commands and Python modules listed below). Each must be in the dependency
# closure of setup.sh's list counted by Depends and Pre-Depends only, or be
# Essential. SETUP_PACKAGES (one a line) stands in for the list, to show that
# the check fails without a package. Exits 1 naming every missing package.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
cache="$build/CMakeCache.txt"
[[ -f "$cache" ]] || { echo "setup-closure: $cache: no configured build" >&2; exit 2; }

# What the tests and scripts run beside the build's own finds. Add a command
# or a Python module here when a test starts to use one.
run_time_commands=(cc c++ clang clang++ ninja pkg-config python3 xvfb-run Xvfb xauth openbox xdotool xprop
                   dpkg-shlibdeps dpkg-buildflags dpkg-architecture readelf file lintian doxygen clang-format groff
                   rpcgen rpcbind rpcinfo ip unshare setpriv systemd-analyze
                   i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix llvm-dlltool lld-link
                   dbus-daemon avahi-daemon avahi-browse sigrok-cli)
# Files the Windows build (scripts/test-windows.sh) uses that no command or
# CMake package of the default build names: the Wine loaders, GoogleTest's
# source and the header-only libraries it reaches directly.
run_time_files=(/usr/lib/wine/wine64 /usr/lib/wine/wine /usr/lib/wine/wineserver
                /usr/src/googletest/CMakeLists.txt /usr/include/toml++/toml.h /usr/include/CLI/CLI.hpp
                /usr/include/nlohmann/json.hpp)
run_time_python_modules=(pyvisa pyvisa_py pytest setuptools wheel pip)

# The files whose owners are needed (links resolved) and what needs each;
# their owners are asked of dpkg in one go below.
declare -A why_of=()
add_need() {
  local path
  path="$(readlink -f "$1")"
  why_of[$path]="${why_of[$path]:+${why_of[$path]}, }$2"
}
unowned=0

while IFS= read -r line; do
  dir="${line#*:PATH=}"
  name="${line%%:PATH=*}"
  [[ -d "$dir" ]] || continue
  # The package's own file (Qt6Gui_DIR: Qt6GuiConfig.cmake), else any there.
  config=""
  for candidate in "$dir/${name%_DIR}Config.cmake" "$dir/$(tr '[:upper:]' '[:lower:]' <<<"${name%_DIR}")-config.cmake"; do
    [[ -f "$candidate" ]] && { config="$candidate"; break; }
  done
  [[ -n "$config" ]] ||
    config="$(find "$dir" -maxdepth 1 \( -name '*Config.cmake' -o -name '*-config.cmake' \) | sort | head -1)"
  [[ -n "$config" ]] || continue
  add_need "$config" "$name"
done < <(grep -E '^[A-Za-z0-9_]+_DIR:PATH=' "$cache")

# The system's commands, as a fresh machine has them (not a user's shims).
system_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
for command in "${run_time_commands[@]}"; do
  path="$(PATH=$system_path command -v "$command" || true)"
  if [[ -z "$path" ]]; then
    echo "setup-closure: the command $command is not installed" >&2
    unowned=1
    continue
  fi
  add_need "$path" "command $command"
done
for file in "${run_time_files[@]}"; do
  if [[ ! -e "$file" ]]; then
    echo "setup-closure: $file is not installed" >&2
    unowned=1
    continue
  fi
  add_need "$file" "the Windows build's $file"
done
for module in "${run_time_python_modules[@]}"; do
  path="$(/usr/bin/python3 -c "import $module, sys; sys.stdout.write($module.__file__)" 2>/dev/null || true)"
  if [[ -z "$path" ]]; then
    echo "setup-closure: the Python module $module is not installed" >&2
    unowned=1
    continue
  fi
  add_need "$path" "Python module $module"
done

# "package[:arch][, package...]: /path" for each owned file.
declare -A owner_of=()
while IFS= read -r line; do
  [[ "$line" == *": /"* ]] || continue
  packages="${line%%: /*}"
  owner_of["/${line#*: /}"]="$(sed 's/,.*//; s/:.*//' <<<"$packages")"
done < <(dpkg-query -S "${!why_of[@]}" 2>/dev/null)
declare -A needed=()  # package -> what needs it
for path in "${!why_of[@]}"; do
  package="${owner_of[$path]:-}"
  # With a merged /usr, dpkg may know a command by its /bin or /sbin path.
  if [[ -z "$package" && "$path" == /usr/* ]]; then
    package="$(dpkg-query -S "${path#/usr}" 2>/dev/null | head -1 | sed 's/[:,].*//')"
  fi
  if [[ -z "$package" ]]; then
    echo "setup-closure: no Debian package owns $path (for ${why_of[$path]})" >&2
    unowned=1
    continue
  fi
  needed[$package]="${needed[$package]:+${needed[$package]}, }${why_of[$path]}"
done

if [[ -n "${SETUP_PACKAGES+set}" ]]; then
  mapfile -t listed <<<"$SETUP_PACKAGES"
else
  mapfile -t listed < <(bash scripts/setup.sh --list)
fi

declare -A closure=()
while IFS= read -r package; do
  closure[$package]=1
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "${listed[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:.*//')
while IFS=' ' read -r package essential; do
  [[ "$essential" == yes ]] && closure[$package]=1
done < <(dpkg-query -W -f='${Package} ${Essential}\n')

missing=0
for package in $(printf '%s\n' "${!needed[@]}" | sort); do
  if [[ -z "${closure[$package]:-}" ]]; then
    echo "setup-closure: $package (for ${needed[$package]}) is not installed by scripts/setup.sh" >&2
    missing=1
  fi
done
if ((missing || unowned)); then
  echo "setup-closure: add the packages above to scripts/setup.sh" >&2
  exit 1
fi
echo "setup-closure: the ${#needed[@]} packages the build and tests use are all installed by scripts/setup.sh"
