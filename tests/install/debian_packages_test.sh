#!/usr/bin/env bash
# Builds the Debian packages from the sources of a configured and built tree
# (scripts/debian-packages.sh, in BUILD_DIR/debian: prefix /usr, Debian's
# hardening flags; built again only where something changed), checks what
# each one holds, its dependencies, architecture, description and copyright,
# the hardening of every program and library, the pkg-config file, and
# fails on any lintian error or warning not overridden with a reason;
# unpacks them into a temporary root and there builds and runs the C and
# C++ consumers, runs morvek-select-visa --show, starts Ardwin and runs
# kdsim-server as its systemd unit does; and installs the driver's package
# with dpkg to check that a reinstall or an upgrade keeps the VISA library
# chosen with morvek-select-visa, and the server's to check its conffile.
#   tests/install/debian_packages_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/kd-debs-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The rest of the test suite runs beside this build.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-6}"
package_build="$build_dir/debian"
bash "$source_dir/scripts/debian-packages.sh" "$package_build" >"$work/packages.log" 2>&1 || {
  cat "$work/packages.log" >&2
  exit 1
}
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
lib="./usr/lib/$multiarch"
shopt -s nullglob
debs=("$package_build"/packages/*.deb)
((${#debs[@]})) || { echo "debs: cpack made no package" >&2; exit 1; }

failed=0
fail() { echo "debs: $*" >&2; failed=1; }

# python/README.md's recipe builds the packages as this test does and
# installs packages that were built.
recipe="$(sed -n '/^## Installing/,/^## /p' "$source_dir/python/README.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' | sed -e ':a' -e '/\\$/N; s/\\\n//; ta')"
recipe_build="$(grep -oE '^bash scripts/debian-packages\.sh [^ ]+$' <<<"$recipe" | awk '{print $3}' || true)"
if [[ -z "$recipe_build" ]]; then
  fail "python/README.md's install recipe does not build the packages with scripts/debian-packages.sh: $(head -n 1 <<<"$recipe")"
else
  for wanted in $(grep -oE '\./[^ ]+\.deb' <<<"$recipe"); do
    pattern="$package_build/packages/${wanted#./"$recipe_build"/packages/}"
    matches=($pattern)
    ((${#matches[@]} == 1)) && [[ -f "${matches[0]}" ]] || fail "python/README.md installs $wanted, which scripts/debian-packages.sh $recipe_build does not make"
  done
fi
deb_of() {  # prints nothing, and succeeds, when there is no such package
  local deb
  for deb in "${debs[@]}"; do
    [[ "$(dpkg-deb -f "$deb" Package)" == "$1" ]] && { echo "$deb"; return; }
  done
  return 0
}

# package | files it must hold | what its Depends must name (extended regex)
# (Ardwin's row only when the package build has the front panel.)
expectations=(
  "libmorvek-32-1|$lib/libMorvek_32.so.1.6.0 $lib/libMorvek_32.so.1 $lib/morvek-visa.so ./usr/bin/morvek-select-visa ./usr/share/man/man1/morvek-select-visa.1.gz ./usr/libexec/morvek32/morvek-visa-probe ./usr/share/doc/libmorvek-32-1/copyright|libc6 .*libstdc\+\+6"
  "libmorvek-32-dev|./usr/include/Morvek.h ./usr/include/morvek32/visa.h ./usr/include/morvek32/visatype.h ./usr/include/morvek32/vpptype.h $lib/libMorvek_32.so $lib/cmake/Morvek32/Morvek32Config.cmake $lib/pkgconfig/morvek_32.pc|libmorvek-32-1 \(= "
  "kd2700-simvisa|$lib/libsimvisa.so.1.0.0 $lib/libsimvisa.so.1 ./usr/bin/vxi-list ./usr/share/man/man1/vxi-list.1.gz ./usr/bin/kdsim ./usr/share/man/man1/kdsim.1.gz|libtomlplusplus3"
)
if [[ -f "$package_build/server/kdsim-server" ]]; then
  expectations+=("kdsim-server|./usr/bin/kdsim-server ./usr/share/man/man1/kdsim-server.1.gz ./lib/systemd/system/kdsim-server.service ./etc/default/kdsim-server ./usr/share/doc/kdsim-server/copyright|(^|, )rpcbind(,|$).*libtirpc3")
fi
if [[ -f "$package_build/frontpanel/Ardwin" ]]; then
  expectations+=("ardwin|./usr/bin/ardwin ./usr/libexec/ardwin/Ardwin ./usr/libexec/ardwin/ardwin.uir ./usr/share/man/man1/ardwin.1.gz ./usr/share/applications/ardwin.desktop ./usr/share/icons/hicolor/scalable/apps/ardwin.svg|libmorvek-32-1 \(= .*libqt6widgets6.*libqt6uitools6|libqt6uitools6.*libqt6widgets6")
fi
if [[ -f "$package_build/cli/kd2700" ]]; then
  expectations+=("kd2700-cli|./usr/bin/kd2700 ./usr/share/man/man1/kd2700.1.gz|libmorvek-32-1 \\(= ")
fi
if [[ -d "$source_dir/python/morvek" ]]; then
  expectations+=("python3-morvek|./usr/lib/python3/dist-packages/morvek/__init__.py|libmorvek-32-1 \\(= .*python3")
fi
expectations+=("morvek-doc|./usr/share/doc/morvek-doc/html/index.html ./usr/share/doc-base/morvek-doc.morvek-api ./usr/share/doc/morvek-doc/examples/first_program.c ./usr/share/doc/morvek-doc/chassis/example.toml ./usr/share/doc/morvek-doc/copyright|")
for expectation in "${expectations[@]}"; do
  IFS='|' read -r package files depends <<<"$expectation"
  deb="$(deb_of "$package")"
  if [[ -z "$deb" ]]; then
    fail "no package $package"
    continue
  fi
  contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
  for file in $files; do
    grep -qxF "$file" <<<"$contents" || fail "$package lacks $file"
  done
  actual="$(dpkg-deb -f "$deb" Depends)"
  [[ "$actual" =~ $depends ]] || fail "$package: Depends \"$actual\" does not match \"$depends\""
done
# Python and documentation for all architectures, the rest for the build's;
# each package its own synopsis and an extended description of its own; the
# copyright file of each names the MIT licence (Debian's name: Expat) with the
# text of LICENSE.
architecture="$(dpkg --print-architecture)"
license_words="$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | tr -s ' \n' '  ')"
synopses=()
descriptions=()
for deb in "${debs[@]}"; do
  package="$(dpkg-deb -f "$deb" Package)"
  case "$package" in
    python3-morvek | morvek-doc) expected=all ;;
    *) expected="$architecture" ;;
  esac
  actual="$(dpkg-deb -f "$deb" Architecture)"
  [[ "$actual" == "$expected" ]] || fail "$package: Architecture $actual, not $expected"
  description="$(dpkg-deb -f "$deb" Description)"
  synopses+=("${description%%$'\n'*}")
  descriptions+=("$(tail -n +2 <<<"$description" | tr '\n' ' ')")
  own_lines="$(tail -n +2 <<<"$description" | grep -c '^ [^.]' || true)"
  ((own_lines >= 6)) || fail "$package: an extended description of $own_lines lines"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" >"$work/copyright" 2>/dev/null ||
    { fail "$package has no copyright file"; continue; }
  grep -qx 'License: Expat' "$work/copyright" || fail "$package: the copyright file does not name the Expat (MIT) licence"
  copyright_words="$(sed -n '/^ Permission is hereby granted/,/^[^ ]/p' "$work/copyright" | sed 's/^ \.$//; s/^ //' |
    tr -s ' \n' '  ')"
  [[ "$copyright_words" == "$license_words" ]] || fail "$package: the licence in its copyright file is not the text of LICENSE"
done
duplicated="$(printf '%s\n' "${synopses[@]}" | sort | uniq -d)"
[[ -z "$duplicated" ]] || fail "packages share the synopsis: $duplicated"
duplicated="$(printf '%s\n' "${descriptions[@]}" | sort | uniq -d)"
[[ -z "$duplicated" ]] || fail "packages share the extended description: $duplicated"

# No file is in two packages (dpkg would refuse the second).
while read -r count file; do
  fail "$file is in $count packages"
done < <(for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'; done | sort | uniq -c | awk '$1 > 1')
# The chassis server stands alone: it needs neither the driver nor the VISA
# library (it only gets the port mapper besides its shared libraries).
server_deb="$(deb_of kdsim-server)"
if [[ -n "$server_deb" ]]; then
  server_depends="$(dpkg-deb -f "$server_deb" Depends)"
  [[ ! "$server_depends" =~ libmorvek|kd2700 ]] || fail "kdsim-server: Depends \"$server_depends\" pulls in the driver"
  # DNS-SD needs the Avahi daemon, which the server works without.
  [[ "$server_depends" =~ libavahi-client3 ]] || fail "kdsim-server: Depends \"$server_depends\" lacks libavahi-client3"
  server_recommends="$(dpkg-deb -f "$server_deb" Recommends)"
  [[ "$server_recommends" == avahi-daemon ]] || fail "kdsim-server: Recommends \"$server_recommends\" is not avahi-daemon"
  conffiles="$(dpkg-deb -I "$server_deb" conffiles 2>&1 || true)"
  [[ "$conffiles" == /etc/default/kdsim-server ]] || fail "kdsim-server: conffiles \"$conffiles\" is not the settings file alone"
fi
# The project's VISA headers never sit where a vendor's are looked for.
for deb in "${debs[@]}"; do
  if dpkg-deb -c "$deb" | awk '{print $6}' | grep -qE '^\./usr/include/(visa|visatype|vpptype)\.h$'; then
    fail "$(basename "$deb") installs VISA headers into /usr/include"
  fi
done

# lintian: any error or warning fails the packages; a warning that stays is
# overridden in the package (usr/share/lintian/overrides/PACKAGE), each
# override under a comment that says why. Its hardening notes (no fortified
# functions, no bind-now, no relro, no PIE) fail them too, and so does an
# override that matches nothing any more.
lintian --display-info --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
if grep -qE '^[EW]: ' "$work/lintian.log"; then
  grep -E '^[EW]: ' "$work/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
fatal_notes='^I: [^:]+: (hardening-[a-z-]+|unused-override|mismatched-override)( |$)'
if grep -qE "$fatal_notes" "$work/lintian.log"; then
  grep -E "$fatal_notes" "$work/lintian.log" >&2
  fail "lintian: binaries without Debian's hardening, or overrides that match nothing"
fi
for deb in "${debs[@]}"; do
  package="$(dpkg-deb -f "$deb" Package)"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/lintian/overrides/$package" >"$work/overrides" 2>/dev/null || continue
  awk -v package="$package" '
    /^#/ { commented = 1; next }
    /^[ \t]*$/ { commented = 0; next }
    !commented { print "debs: " package ": lintian override without a comment saying why: " $0; bad = 1 }
    END { exit bad }' "$work/overrides" >&2 || fail "$package: an override without its reason"
done
# Every program and shared library is linked with relro and bind-now (lintian
# notes the missing fortified functions and PIE above); a package for all
# architectures holds none.
for deb in "${debs[@]}"; do
  package="$(dpkg-deb -f "$deb" Package)"
  all="$(dpkg-deb -f "$deb" Architecture)"
  dpkg-deb -x "$deb" "$work/elf"
  while IFS= read -r -d '' file; do
    [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
    name="${file#"$work/elf"}"
    [[ "$all" != all ]] || fail "$package is for all architectures but holds the machine code $name"
    readelf -lW "$file" | grep -q 'GNU_RELRO' || fail "$name is linked without relro"
    readelf -dW "$file" | grep -qE '\((FLAGS|FLAGS_1)\).*\bNOW\b' || fail "$name is linked without bind-now"
  done < <(find "$work/elf" -type f -print0)
  rm -rf "$work/elf"
done

# Installed with dpkg into a root of its own (maintainer scripts run outside
# a chroot, with DPKG_ROOT): a reinstall and an upgrade of the driver keep the
# VISA library chosen with morvek-select-visa. dpkg needs root for this.
if ((EUID == 0)); then
  dpkg_root="$work/dpkg-root"
  mkdir -p "$dpkg_root"/var/lib/dpkg/{info,updates,triggers}
  touch "$dpkg_root/var/lib/dpkg/status"
  dpkg_in_root() { dpkg --root="$dpkg_root" --force-script-chrootless --force-depends --no-triggers "$@" >>"$work/dpkg.log" 2>&1; }
  link="$dpkg_root/usr/lib/$multiarch/morvek-visa.so"
  vendor="$dpkg_root/opt/vendor/libvisa.so"
  driver_deb="$(deb_of libmorvek-32-1)"
  # The same package one version on, as an upgrade brings it.
  next_deb="$work/libmorvek-32-1-next.deb"
  dpkg-deb -R "$driver_deb" "$work/next"
  sed -i 's/^Version: .*/&.1/' "$work/next/DEBIAN/control"
  dpkg-deb -b "$work/next" "$next_deb" >>"$work/dpkg.log"
  mkdir -p "${vendor%/*}" && : >"$vendor"
  check_link() {  # step, expected target
    [[ "$(readlink "$link")" == "$2" ]] || fail "after $1 morvek-visa.so names \"$(readlink "$link")\", not \"$2\""
  }
  if dpkg_in_root -i "$driver_deb"; then
    check_link "the first install" libsimvisa.so.1
    dpkg_in_root -i "$driver_deb" || fail "reinstalling libmorvek-32-1"
    check_link "a reinstall" libsimvisa.so.1
    "$dpkg_root/usr/bin/morvek-select-visa" "$vendor" >>"$work/dpkg.log" 2>&1 || fail "morvek-select-visa in the dpkg root"
    dpkg_in_root -i "$driver_deb" || fail "reinstalling libmorvek-32-1"
    check_link "a reinstall" "$vendor"
    dpkg_in_root -i "$next_deb" || fail "upgrading libmorvek-32-1"
    check_link "an upgrade" "$vendor"
    [[ ! -e "$dpkg_root/var/lib/libmorvek-32-1" ]] || fail "the upgrade left its note of the chosen VISA library behind"
    dpkg_in_root --purge libmorvek-32-1 || fail "purging libmorvek-32-1"
    [[ ! -e "$link" && ! -L "$link" ]] || fail "the purge left morvek-visa.so behind"
  else
    cat "$work/dpkg.log" >&2
    fail "libmorvek-32-1 does not install with dpkg"
  fi
  # The server's maintainer scripts where systemd does not run, and its
  # settings file kept as a conffile: an administrator's change survives a
  # reinstall and a removal, and goes with the purge.
  if [[ -n "$server_deb" ]]; then
    settings="$dpkg_root/etc/default/kdsim-server"
    if dpkg_in_root -i "$server_deb"; then
      echo "KDSIM_CHASSIS=/etc/kdsim/chassis.toml" >>"$settings"
      dpkg_in_root --force-confold -i "$server_deb" || fail "reinstalling kdsim-server"
      grep -q '^KDSIM_CHASSIS=/etc/kdsim/chassis.toml$' "$settings" || fail "a reinstall of kdsim-server lost the settings changed"
      dpkg_in_root --remove kdsim-server || fail "removing kdsim-server"
      [[ ! -e "$dpkg_root/usr/bin/kdsim-server" ]] || fail "the removal left kdsim-server behind"
      [[ -f "$settings" ]] || fail "the removal of kdsim-server took its changed settings file"
      dpkg_in_root --purge kdsim-server || fail "purging kdsim-server"
      [[ ! -e "$settings" ]] || fail "the purge left /etc/default/kdsim-server behind"
    else
      cat "$work/dpkg.log" >&2
      fail "kdsim-server does not install with dpkg"
    fi
  fi
  # Installed all together, used (a root "import morvek" writes the
  # interpreter's __pycache__, an enable of the service its wants link),
  # purged: nothing of the packages is left on disk.
  purge_root="$work/purge-root"
  mkdir -p "$purge_root"/var/lib/dpkg/{info,updates,triggers}
  touch "$purge_root/var/lib/dpkg/status"
  in_purge_root() { dpkg --root="$purge_root" --force-script-chrootless --force-depends --no-triggers "$@" >>"$work/dpkg.log" 2>&1; }
  packages=()
  for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
  if in_purge_root -i "${debs[@]}"; then
    if [[ -d "$purge_root/usr/lib/python3/dist-packages/morvek" ]]; then
      env -u PYTHONDONTWRITEBYTECODE -u MORVEK_LIBRARY PYTHONPATH="$purge_root/usr/lib/python3/dist-packages" \
        /usr/bin/python3 -c 'import morvek' 2>>"$work/dpkg.log" || fail "import morvek from the installed python3-morvek"
      compgen -G "$purge_root/usr/lib/python3/dist-packages/morvek/__pycache__/*.pyc" >/dev/null ||
        fail "a root import of morvek wrote no __pycache__ (the purge check below checks nothing of it)"
    fi
    wants="$purge_root/etc/systemd/system/multi-user.target.wants/kdsim-server.service"
    if [[ -n "$server_deb" ]]; then
      if command -v systemctl >/dev/null; then
        systemctl --root="$purge_root" enable kdsim-server.service >>"$work/dpkg.log" 2>&1 || fail "systemctl --root enable kdsim-server"
      else  # what the enable makes
        mkdir -p "${wants%/*}" && ln -s /lib/systemd/system/kdsim-server.service "$wants"
      fi
      [[ -L "$wants" ]] || fail "enabling kdsim-server.service made no multi-user.target.wants link"
    fi
    in_purge_root --purge "${packages[@]}" || { cat "$work/dpkg.log" >&2; fail "purging the packages"; }
    left="$(cd "$purge_root" && find . -mindepth 1 -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*' \
      \( -not -type d -o -empty \) -print | sort)"
    # Directories that systemd's own package holds on every system with it
    # (those of the unit links and of deb-systemd-helper's state) are not
    # the packages'.
    left="$(grep -vxE '\./etc/systemd/system|\./var/lib/systemd(/deb-systemd-helper-(enabled|masked))?' <<<"$left" || true)"
    [[ -z "$left" ]] || fail "the purge left behind: $(tr '\n' ' ' <<<"$left")"
  else
    cat "$work/dpkg.log" >&2
    fail "the packages do not install together with dpkg"
  fi
else
  echo "debs: the dpkg install and upgrade checks need root: skipped" >&2
fi

# Unpacked into a root of their own: consumers, the VISA switch, Ardwin.
root="$work/root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
# The .pc file is written for /usr: pkg-config prints no path of its own
# there (both directories are the system's), and it is pointed at the root
# for the consumers.
read -r pc_flags < <(PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs morvek_32)
[[ "$pc_flags" == "-lMorvek_32" ]] || fail "pkg-config --cflags --libs morvek_32 of the package prints \"$pc_flags\", not \"-lMorvek_32\""
cmake -DPREFIX="$root/usr" -DLIBDIR="$root/usr/lib/$multiarch" -DPC_PREFIX="$root/usr" -DWORK_DIR="$work/consumers" \
      -DSOURCE_DIR="$source_dir/driver/tests/package" -DREADME="$source_dir/driver/README.md" \
      -P "$source_dir/driver/tests/package/consumers_test.cmake" || fail "the consumers failed on the unpacked packages"
"$root/usr/bin/morvek-select-visa" --show >"$work/show.log" 2>&1 || { cat "$work/show.log" >&2; fail "--show in the unpacked packages"; }
# The Python package finds the driver packaged beside it and reaches the module.
if [[ -d "$root/usr/lib/python3/dist-packages/morvek" ]]; then
  env -u MORVEK_LIBRARY KDSIM_CHASSIS= PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c 'import morvek
print(morvek.load_library())
with morvek.Session("VXI0::55::INSTR") as kd:
    print(kd.idn())' >"$work/python.log" 2>&1 &&
    grep -qxF "$root/usr/lib/$multiarch/libMorvek_32.so.1" "$work/python.log" && grep -q 'KD2700' "$work/python.log" ||
    { cat "$work/python.log" >&2; fail "python3-morvek from the unpacked packages"; }
fi
if [[ -f "$root/usr/bin/kd2700" ]]; then
  "$root/usr/bin/kd2700" list >"$work/kd2700.log" 2>&1 && grep -q 'VXI0::55::INSTR' "$work/kd2700.log" ||
    { cat "$work/kd2700.log" >&2; fail "kd2700 list from the unpacked packages"; }
fi
# The server's unit: systemd's own check where its tools are installed, and
# the packaged program run as the unit runs it (tests/install/server_unit_check.sh).
if [[ -n "$server_deb" ]]; then
  unit="$root/lib/systemd/system/kdsim-server.service"
  if command -v systemd-analyze >/dev/null; then
    # The unit as unpacked, its program in the root and its manual page from
    # the package (rpcbind.socket is this machine's: the Depends brings it).
    # Clean, verify prints nothing: an unknown key is only a warning there.
    mkdir "$work/unit"
    sed "s|^ExecStart=|&$root|" "$unit" >"$work/unit/kdsim-server.service"
    MANPATH="$root/usr/share/man" systemd-analyze verify "$work/unit/kdsim-server.service" >"$work/verify.log" 2>&1 &&
      [[ ! -s "$work/verify.log" ]] || { cat "$work/verify.log" >&2; fail "systemd-analyze verify kdsim-server.service"; }
  else
    echo "debs: systemd-analyze is not installed: the unit's verification skipped" >&2
  fi
  status=0
  bash "$source_dir/tests/netns/run-in-netns.sh" bash "$source_dir/tests/install/server_unit_check.sh" \
    "$root" "$source_dir/sim/chassis/example-mixed.toml" >"$work/unit.log" 2>&1 || status=$?
  if ((status == 77)); then
    sed 's/^/debs: /' "$work/unit.log" >&2
  elif ((status != 0)); then
    cat "$work/unit.log" >&2
    fail "kdsim-server as its unit runs it"
  fi
fi
if [[ -f "$root/usr/bin/ardwin" ]]; then
  bash "$source_dir/tests/install/ardwin_installed_check.sh" "$root/usr" "$root/usr/lib/$multiarch" || fail "Ardwin from the unpacked packages"
fi

((failed == 0)) || exit 1
echo "debs: $(printf '%s ' "${debs[@]##*/}")built, checked and used"
