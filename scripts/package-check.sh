#!/usr/bin/env bash
# package-check.sh - the install as users and other programs meet it, from
# a native build folder (scripts/setup.sh test runs it on build/, which it
# configures with -DCMAKE_INSTALL_PREFIX=/usr):
#   1. cmake --install into a staging folder (DESTDIR) under another prefix:
#      the tree holds what it should, and no installed program or library
#      names the source or build folder or carries a run path; the staged
#      gsltool draws coastlines from the tree's share/varnel/;
#   2. two small programs of someone else's are built against the staged
#      tree, one through the CMake package, one with pkg-config, and run;
#   3. cpack -G DEB, and lintian finds no error in the package;
#   4. apt-get install ./varnel_*.deb: the programs answer from /usr/bin,
#      /usr/bin/gsltool draws coastlines from /usr/share/varnel/,
#      the two programs build against /usr and run; apt-get purge leaves
#      no file of the package behind.
# Step 4 installs on this machine (as root, or through sudo): it replaces an
# installed varnel package and removes it again at the end.
#
#   scripts/package-check.sh [BUILD]     (default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
version=4.0.0.1

fail() {
  echo "package-check.sh: $*" >&2
  exit 1
}

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
for tool in cpack lintian dpkg-deb dpkg-shlibdeps apt-get pkg-config cc c++ objcopy readelf strings; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/setup.sh installs what is needed)"
done
[[ -f "$build/CMakeCache.txt" ]] || fail "$build is not a build folder"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir="$(cache CMAKE_INSTALL_LIBDIR)"
[[ "$(cache VARNEL_BUILD_DESKTOP)" == ON ]] || fail "$build has no desktop program (VARNEL_BUILD_DESKTOP=OFF)"
[[ "$(cache VARNEL_MAN_PAGES)" == ON ]] || fail "$build makes no manual pages (is help2man installed?)"

work="$(mktemp -d "${TMPDIR:-/tmp}/varnel-package.XXXXXX")"
chmod 755 "$work"  # apt reads the package from here as its own user
installed=0
cleanup() {
  if ((installed)); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq varnel >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command quietly; on failure shows its output and stops.
quiet() {
  local log="$work/last.log"
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "failed: $*"
  }
}

# The files every install holds, relative to the prefix.
expected_files() {
  local p
  for p in gsltool skerrow varnel; do
    echo "bin/$p"
    echo "share/man/man1/$p.1.gz"
  done
  echo "$libdir/libvarnel.so.$version"
  echo "$libdir/libvarnel.so.4"
  echo "$libdir/libvarnel.so"
  echo "$libdir/cmake/Varnel/VarnelConfig.cmake"
  echo "$libdir/cmake/Varnel/VarnelConfigVersion.cmake"
  echo "$libdir/cmake/Varnel/VarnelTargets.cmake"
  echo "$libdir/pkgconfig/varnel.pc"
  echo "include/varnel/varnel.h"
  echo "share/applications/varnel.desktop"
  echo "share/icons/hicolor/32x32/apps/varnel.png"
  echo "share/doc/varnel/README.md"
  echo "share/doc/varnel/copyright"
  echo "share/doc/varnel/changelog.gz"
  echo "share/doc/varnel/docs/coastlines.md"
  echo "share/varnel/coastlines.vcl"
}

# `gsltool map` of an installed tree draws coastlines from the coastline
# file of that tree: a one-area archive by Tokyo Bay, made from a layout.
check_map_coastlines() {  # GSLTOOL
  local dir="$work/map"
  rm -rf "$dir"
  mkdir -p "$dir"
  printf 'V1.0,N35 33.0000,E139 46.8000\nhangar,0.0,0.0,90.0\n' >"$dir/bay.lay"
  (cd "$dir" && quiet "$1" lay2gob bay.lay bay.gsl)
  (cd "$dir" && quiet "$1" map bay.gsl --out bay.svg)
  if grep -q 'no coastlines' "$work/last.log" "$dir/bay.svg"; then
    cat "$work/last.log" >&2
    fail "$1 map draws no coastlines"
  fi
  grep -A1 -F '<g fill="none" stroke="#3b5b7b"' "$dir/bay.svg" | grep -q '<path' ||
    fail "$1 map draws no coastline by Tokyo Bay"
  echo "$1 map: coastlines drawn"
}

# No build-time folder in the loaded parts of the programs and the library
# (debug data, which names the sources, is left out), and no run path.
check_binaries() {  # PREFIX
  local f plain
  for f in "$1"/bin/gsltool "$1"/bin/skerrow "$1"/bin/varnel "$1/$libdir/libvarnel.so.$version"; do
    plain="$work/plain"
    objcopy --strip-debug "$f" "$plain"
    if strings -a "$plain" | grep -F -e "$here" -e "$build"; then
      fail "$f names a build-time folder (above)"
    fi
    if readelf -d "$f" | grep -E 'R(UN)?PATH'; then
      fail "$f carries a run path (above)"
    fi
  done
}

# Builds both consumers against an installed tree and runs them in a
# folder of their own. PREFIX is where the tree is seen (for the staged
# tree, through DESTDIR); pkg-config and CMake are pointed at it.
check_consumers() {  # NAME PREFIX [SYSROOT]
  local name="$1" prefix="$2" sysroot="${3:-}" dir="$work/$1" flags
  mkdir -p "$dir/run-cmake" "$dir/run-pc"

  local cmake_args=(-S "$here/tests/package/cmake-consumer" -G Ninja)
  [[ -n "$sysroot" ]] && cmake_args+=(-DCMAKE_PREFIX_PATH="$sysroot$prefix")
  quiet cmake "${cmake_args[@]}" -B "$dir/cmake"
  grep -F -q "Varnel $version in $sysroot$prefix/$libdir/cmake/Varnel" "$work/last.log" ||
    fail "$name: find_package found another Varnel: $(grep 'Varnel ' "$work/last.log")"
  quiet cmake --build "$dir/cmake"
  (cd "$dir/run-cmake" && quiet "$dir/cmake/cmake_consumer")
  cat "$work/last.log"
  # A program that asks for the next major version is refused.
  if cmake "${cmake_args[@]}" -B "$dir/cmake5" -DVARNEL_WANTED_VERSION=5 >"$work/last.log" 2>&1; then
    fail "$name: find_package(Varnel 5) accepted version $version"
  fi

  # The staged tree is seen through a sysroot; the system's is found as is.
  local pc=(env)
  [[ -n "$sysroot" ]] &&
    pc+=(PKG_CONFIG_LIBDIR="$sysroot$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot")
  [[ "$("${pc[@]}" pkg-config --modversion varnel)" == "$version" ]] ||
    fail "$name: varnel.pc is not version $version"
  flags="$("${pc[@]}" pkg-config --cflags --libs varnel)"
  echo "pkg-config --cflags --libs varnel: $flags"
  [[ -z "$sysroot" || "$flags" == *"-I$sysroot$prefix/include"* ]] ||
    fail "$name: pkg-config does not name the staged headers"
  # shellcheck disable=SC2086 # the flags are words
  quiet cc -std=c99 -Wall -Wextra -Werror "$here/tests/package/pkgconfig-consumer/main.c" \
    $flags -o "$dir/pc-consumer"
  local run=(env)
  [[ -n "$sysroot" ]] && run+=(LD_LIBRARY_PATH="$sysroot$prefix/$libdir")
  (cd "$dir/run-pc" && quiet "${run[@]}" "$dir/pc-consumer")
  cat "$work/last.log"
}

echo "== cmake --install into a staging folder (prefix /opt/varnel)"
stage="$work/stage"
quiet env DESTDIR="$stage" cmake --install "$build" --prefix /opt/varnel
while read -r f; do
  [[ -e "$stage/opt/varnel/$f" ]] || fail "the install lacks $f"
done < <(expected_files)
grep -q '^prefix=/opt/varnel$' "$stage/opt/varnel/$libdir/pkgconfig/varnel.pc" ||
  fail "varnel.pc does not name the install prefix"
check_binaries "$stage/opt/varnel"
# Every installed header stands alone (it includes no header of the build
# tree); varnel.h also as C.
for h in "$stage"/opt/varnel/include/varnel/*.h; do
  echo "#include <varnel/$(basename "$h")>" >"$work/header.cpp"
  quiet c++ -std=c++20 -fsyntax-only -I"$stage/opt/varnel/include" "$work/header.cpp"
done
echo "#include <varnel/varnel.h>" >"$work/header.c"
quiet cc -std=c99 -fsyntax-only -I"$stage/opt/varnel/include" "$work/header.c"
echo "headers: $(cd "$stage/opt/varnel/include" && echo varnel/*.h)"
if grep -r -I -l -F -e "$here" -e "$build" "$stage"; then
  fail "these installed files name a build-time folder"
fi
[[ "$("$stage/opt/varnel/bin/gsltool" --version)" == "gsltool $version" ]] || fail "staged gsltool --version"
check_map_coastlines "$stage/opt/varnel/bin/gsltool"

echo "== programs built against the staged tree"
check_consumers staged /opt/varnel "$stage"

echo "== cpack -G DEB"
(cd "$build" && quiet cpack -G DEB -B "$work/deb")
deb="$(echo "$work"/deb/varnel_"$version"_*.deb)"
[[ -f "$deb" ]] || fail "no package in $work/deb"
dpkg-deb -f "$deb" Package Version Section Depends
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the dependencies were not computed"

echo "== lintian"
# Errors fail the check; the warnings left are shown.
status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
((status == 0)) || fail "lintian reports errors"

echo "== apt-get install ./$(basename "$deb")"
installed=1
quiet $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
while read -r f; do
  [[ -e "/usr/$f" ]] || fail "the package lacks /usr/$f"
done < <(expected_files)
[[ "$(/usr/bin/gsltool --version)" == "gsltool $version" ]] || fail "/usr/bin/gsltool --version"
[[ "$(cd "$work" && /usr/bin/skerrow)" == $'Varnel\nYou must at least specify a source GSL File' ]] ||
  fail "/usr/bin/skerrow without arguments does not print its usage"
[[ "$(QT_QPA_PLATFORM=offscreen /usr/bin/varnel --version)" == "varnel $version" ]] ||
  fail "/usr/bin/varnel --version"
zcat /usr/share/man/man1/gsltool.1.gz | grep -q '^\.TH GSLTOOL "1"' || fail "gsltool(1) is not a manual page"
echo "/usr/bin: gsltool, skerrow and varnel answer"
check_map_coastlines /usr/bin/gsltool
check_binaries /usr
echo "== programs built against /usr"
check_consumers system /usr

echo "== apt-get purge varnel"
files="$(dpkg-query -L varnel)"
quiet $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq varnel
installed=0
! dpkg-query -W -f='${Status}' varnel 2>/dev/null | grep -q 'install ok' || fail "varnel is still installed"
while read -r f; do
  [[ -z "$f" || -d "$f" ]] && continue
  [[ ! -e "$f" && ! -L "$f" ]] || fail "$f is left after removal"
done <<<"$files"
for d in /usr/include/varnel /usr/share/doc/varnel "/usr/$libdir/cmake/Varnel"; do
  [[ ! -e "$d" ]] || fail "$d is left after removal"
done
if /sbin/ldconfig -p | grep -q libvarnel; then fail "the loader cache still lists libvarnel"; fi

echo "== package checks passed"
