#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project.
# Idempotent: asks apt only for packages that are not installed yet.
#   scripts/setup.sh          install what is missing
#   scripts/setup.sh --list   print the package list, one a line, and nothing else
# The list below is the only one: scripts/check-setup-closure.sh reads it here.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libtsan2
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6opengl6-dev libqt6uitools6 libgl-dev
  libtomlplusplus-dev
  python3 python3-pyvisa python3-pytest python3-setuptools python3-wheel python3-pip python3-venv
  libcli11-dev nlohmann-json3-dev libedit-dev
  libtirpc-dev rpcsvc-proto rpcbind python3-pyvisa-py iproute2 util-linux
  libavahi-client-dev avahi-daemon avahi-utils dbus-daemon
  clang libclang-rt-14-dev clang-format
  doxygen
  sigrok-cli
  xvfb xauth fonts-dejavu-core openbox xdotool x11-utils
  dpkg-dev file lintian groff-base systemd
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 wine32:i386 llvm lld
)

if [[ "${1:-}" == --list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  # wine32 (the 32-bit Windows programs' loader) comes from the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture (for wine32)"
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
