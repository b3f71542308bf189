#!/usr/bin/env bash
# Builds the Debian packages: configures BUILD_DIR (default build/debian in
# the source tree) for the prefix /usr, so that the libraries go to the
# multiarch directory (/usr/lib/x86_64-linux-gnu), with Debian's hardening
# flags from dpkg-buildflags (fortify, stack protector, relro and bind-now),
# without the tests, benchmarks and fuzzers and with the API reference;
# builds it and makes the packages with cpack in BUILD_DIR/packages.
#   scripts/debian-packages.sh [BUILD_DIR]
# A BUILD_DIR configured before is built again where it changed. The
# generator and compilers are those of the environment (CMAKE_GENERATOR,
# CC, CXX), Ninja when none is named.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$source_dir/build/debian}"

# All of Debian's hardening features, bind-now included (it is not on by
# default). The preprocessor's flags (_FORTIFY_SOURCE) go with the compilers'
# own: CMake reads no CPPFLAGS. Run in the source directory, for the
# -ffile-prefix-map that keeps the build path out of the binaries.
flags="$(cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
eval "$flags"

configure=()
[[ -f "$build_dir/CMakeCache.txt" ]] || configure=(-G "${CMAKE_GENERATOR:-Ninja}")
# Build type None: the flags are dpkg-buildflags' alone (-g -O2). Warnings
# are not errors here: a newer compiler's new warning must not stop a
# package build (the default build has -Werror).
cmake -S "$source_dir" -B "$build_dir" "${configure[@]}" \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS" \
  -DBUILD_TESTING=OFF -DKD_BUILD_BENCHMARKS=OFF -DKD_BUILD_FUZZERS=OFF -DKD_WERROR=OFF \
  -DKD_BUILD_API_REFERENCE=ON
cmake --build "$build_dir"
# Packages of an earlier run, whatever their names, are not mixed in.
rm -rf "$build_dir/packages"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$build_dir/packages"
