#!/usr/bin/env bash
# windows.sh - the Windows build and its tests: cross-compiles varnel.dll,
# skerrow.exe and the tests with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
# into build-windows, runs the tests under Wine, and shows the export table
# of varnel.dll; then packs the ZIP handed to Windows users (CPack) and runs
# its programs from an unpacked copy. Needs Debian's mingw-w64, wine and
# wine64 (scripts/setup.sh test installs them). No display is used.
#
# The coastline file (docs/coastlines.md) is made by a native build, which
# has netCDF: the native build folder's file is brought up to date and
# carried; without a native build folder, one of the tool alone is made
# inside the Windows build folder.
#
#   scripts/windows.sh            build and test
#   VARNEL_WINDOWS_BUILD=DIR      build folder (default: build-windows)
#   VARNEL_NATIVE_BUILD=DIR       native build folder (default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARNEL_WINDOWS_BUILD:-$here/build-windows}"
jobs="$(nproc 2>/dev/null || echo 2)"
target=x86_64-w64-mingw32

fail() {
  echo "windows.sh: $*" >&2
  exit 1
}

command -v "$target-g++-posix" >/dev/null || fail "$target-g++-posix not found (package mingw-w64)"
command -v "$target-objdump" >/dev/null || fail "$target-objdump not found (package mingw-w64)"
wine="$(command -v wine64 || true)"
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine="$(command -v wine || true)"
[[ -n "$wine" && -x "$wine" ]] || fail "no wine64 or wine (packages wine, wine64)"
wineserver="$(command -v wineserver || true)"
[[ -n "$wineserver" ]] || wineserver=/usr/lib/wine/wineserver
[[ -x "$wineserver" ]] || fail "no wineserver (package wine64)"

# A Wine prefix of our own inside the build folder, no display, no debug
# chatter, and no offer to install Mono or Gecko (which would need the
# network or a window).
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

echo "== coastline file from a native build"
native="${VARNEL_NATIVE_BUILD:-$here/build}"
if [[ ! -f "$native/CMakeCache.txt" ]]; then
  native="$build/native"
  cmake -S "$here" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON \
    -DVARNEL_BUILD_DESKTOP=OFF -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_BENCH=OFF \
    -DVARNEL_MAN_PAGES=OFF >/dev/null
fi
ninja -C "$native" -j "$jobs" varnel_coastline_file >/dev/null ||
  fail "$native makes no coastline file (packages libnetcdf-dev, gmt-gshhg-low)"
coastlines="$native/share/varnel/coastlines.vcl"
[[ -f "$coastlines" ]] || fail "no $coastlines"
echo "$coastlines"

echo "== configure ($build)"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNEL_WERROR=ON \
  -DVARNEL_BUILD_DESKTOP=OFF \
  -DVARNEL_BUILD_BENCH=OFF \
  -DVARNEL_BUILD_FUZZ=OFF \
  -DVARNEL_COASTLINE_FILE="$coastlines" >/dev/null

echo "== build"
ninja -C "$build" -j "$jobs"

echo "== Wine prefix ($WINEPREFIX)"
mkdir -p "$WINEPREFIX"
# One server for the whole run, so that every test program starts in a
# fraction of a second instead of bringing up its own; stopped on the way
# out. (It is already there when a server of this prefix still runs.)
"$wineserver" -p 2>/dev/null || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# Create the prefix, or start its services now: services started by the
# first test would inherit the test's output pipe, and ctest would wait for
# them to close it.
boot=(wineboot)
[[ -f "$WINEPREFIX/system.reg" ]] || boot=(wineboot -i)
"$wine" "${boot[@]}" </dev/null >/dev/null 2>&1 || fail "${boot[*]} failed"

echo "== exports of varnel.dll"
exports="$("$target-objdump" -p "$build/library/varnel.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p')"
echo "$exports"
count="$(grep -c '^[[:space:]]\+\[' <<<"$exports" || true)"
[[ "$count" -eq 18 ]] || fail "varnel.dll exports $count names, not 18"

echo "== tests under Wine"
# The library's tests, the platform layer's Windows half, varnel.dll loaded
# with LoadLibrary, skerrow.exe's golden tests, the export tables and the
# desktop program's resources. A test that fails is run once more: on a
# busy machine Wine now and then fails to bring a program up at all, which
# says nothing of the test (a test that fails twice still fails the run,
# and ctest names every test it ran again).
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 </dev/null)

echo "== ZIP of the Windows programs"
# The console programs, varnel.dll (with its import library, header and
# CMake package), the coastline file and the README in one folder; unpacked
# anywhere, the programs run from it and name no folder of this machine.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
rm -rf "$build/package"
(cd "$build" && cpack -G ZIP -B "$build/package" >/dev/null)
zip="$build/package/varnel-$version-win64.zip"
[[ -f "$zip" ]] || fail "cpack made no $zip"
entries="$(cmake -E tar tf "$zip")"
top="varnel-$version-win64"
for f in gsltool.exe skerrow.exe varnel.dll coastlines.vcl README.md docs/coastlines.md LICENSE \
  lib/libvarnel.dll.a \
  include/varnel/varnel.h lib/cmake/Varnel/VarnelConfig.cmake lib/pkgconfig/varnel.pc; do
  grep -qx "$top/$f" <<<"$entries" || fail "the ZIP lacks $f"
done
unpacked="$build/package/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
cmp -s "$unpacked/$top/coastlines.vcl" "$coastlines" ||
  fail "the ZIP's coastlines.vcl is not the native build's"
for f in gsltool.exe skerrow.exe varnel.dll; do
  if strings -a "$unpacked/$top/$f" | grep -F -e "$here" -e "$build"; then
    fail "$f names a folder of this machine (above)"
  fi
done
for p in gsltool skerrow; do
  answer="$(cd "$unpacked/$top" && "$wine" "$p.exe" --version </dev/null | tr -d '\r')"
  [[ "$answer" == "$p $version" ]] || fail "$p.exe --version from the ZIP answered '$answer'"
done
echo "$(basename "$zip"): $(grep -c -v '/$' <<<"$entries") files; gsltool.exe and skerrow.exe run from it"

echo "== Windows build and tests passed"
