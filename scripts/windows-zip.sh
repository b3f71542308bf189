#!/usr/bin/env bash
# Packs a Windows build's driver in the VXIplug&play layout, one zip per
# framework:
#   scripts/windows-zip.sh build/windows-32   ->  build/windows-32/Morvek_32-<version>-WINNT.zip
#   scripts/windows-zip.sh build/windows-64   ->  build/windows-64/Morvek_64-<version>-WIN64.zip
# Inside, below Morvek_xx/: bin/Morvek_xx.dll and kd2700.exe; include/Morvek.h with the VISA
# headers it includes (include/morvek32/); lib/msc/Morvek_xx.lib (MSVC),
# lib/mingw/libMorvek_xx.dll.a (MinGW) and lib/Morvek_xx.def; simulation/
# with the simulated VISA (visa32.dll / visa64.dll) for use without hardware;
# README.md and LICENSE. driver/README.md's Windows section says where each
# file goes.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/windows-zip.sh BUILD_DIRECTORY}"
if [[ -f "$build/bin/Morvek_32.dll" ]]; then
  bits=32 framework=WINNT
elif [[ -f "$build/bin/Morvek_64.dll" ]]; then
  bits=64 framework=WIN64
else
  echo "windows-zip: $build/bin: no Morvek_32.dll or Morvek_64.dll (build the windows-32 or windows-64 preset)" >&2
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
name="Morvek_$bits"
stage="$build/zip/$name"
rm -rf "$build/zip"
mkdir -p "$stage/bin" "$stage/include/morvek32" "$stage/lib/msc" "$stage/lib/mingw" "$stage/simulation"
cp "$build/bin/$name.dll" "$build/bin/kd2700.exe" "$stage/bin/"
cp driver/include/Morvek.h "$stage/include/"
cp visa/include/visa.h visa/include/visatype.h visa/include/vpptype.h "$stage/include/morvek32/"
cp "$build/lib/$name.lib" "$stage/lib/msc/"
cp "$build/lib/lib$name.dll.a" "$stage/lib/mingw/"
cp "$build/lib/$name.def" "$stage/lib/"
cp "$build/bin/visa$bits.dll" "$stage/simulation/"
cp driver/README.md "$stage/README.md"
cp LICENSE "$stage/LICENSE"
zip="$name-$version-$framework.zip"
rm -f "$build/$zip"
(cd "$build/zip" && cmake -E tar cf "../$zip" --format=zip "$name")
echo "windows-zip: $build/$zip"
