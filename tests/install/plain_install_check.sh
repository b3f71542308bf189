#!/usr/bin/env bash
# cmake --install under a prefix of the user's own installs what a program
# needs and each package's copyright file, but nothing that only a Debian
# package carries: no lintian overrides and no Debian changelog.
#   tests/install/plain_install_check.sh BUILD_DIR
set -euo pipefail
build_dir="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/kd-plain-install-XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
failed=0
debian_only="$(cd "$prefix" && find . \( -path './share/lintian' -o -path './share/lintian/*' -o -path './share/doc/*/changelog*' \) -print | sort)"
if [[ -n "$debian_only" ]]; then
  echo "cmake --install --prefix installed what only the Debian packages carry: $(tr '\n' ' ' <<<"$debian_only")" >&2
  failed=1
fi
[[ -f "$prefix/share/doc/libmorvek-32-1/copyright" ]] || { echo "cmake --install --prefix installed no copyright file of the driver" >&2; failed=1; }
exit "$failed"
