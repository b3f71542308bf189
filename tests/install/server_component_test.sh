#!/usr/bin/env bash
# Installs the server component as a user and as a packager would, and
# checks where its systemd unit and settings file go and that the unit names
# the program and the settings file where they were installed: under the
# prefix, or, with the prefix /usr, in /lib/systemd/system and /etc/default.
#   tests/install/server_component_test.sh BUILD_DIR
set -euo pipefail
build_dir="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kd-server-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0

# prefix | DESTDIR (empty: none) | unit and settings directories (under DESTDIR)
cases=(
  "$work/opt/kd2700||$work/opt/kd2700/lib/systemd/system $work/opt/kd2700/etc/default"
  "/usr|$work/stage|/lib/systemd/system /etc/default"
)
for case in "${cases[@]}"; do
  IFS='|' read -r prefix destdir dirs <<<"$case"
  read -r unit_dir defaults_dir <<<"$dirs"
  DESTDIR="$destdir" cmake --install "$build_dir" --prefix "$prefix" --component server >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; echo "server-component: the install with prefix $prefix failed" >&2; failed=1; continue; }
  unit="$destdir$unit_dir/kdsim-server.service"
  for file in "$destdir$prefix/bin/kdsim-server" "$destdir$prefix/share/man/man1/kdsim-server.1" "$unit" \
              "$destdir$defaults_dir/kdsim-server"; do
    [[ -f "$file" ]] || { echo "server-component: prefix $prefix: no $file" >&2; failed=1; }
  done
  [[ -f "$unit" ]] || continue
  for line in "ExecStart=$prefix/bin/kdsim-server \$KDSIM_SERVER_OPTIONS" "EnvironmentFile=-$defaults_dir/kdsim-server"; do
    grep -qxF "$line" "$unit" || { echo "server-component: prefix $prefix: the unit lacks $line" >&2; failed=1; }
  done
done
((failed == 0)) || exit 1
echo "server-component: the unit and its settings file installed under a prefix and for /usr"
