#!/usr/bin/env bash
# windows.sh - the Windows build and its tests: cross-compiles varnel.dll,
# skerrow.exe and the tests with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
# into build-windows, runs the tests under Wine, and shows the export table
# of varnel.dll; measures a repaint of Varnel.exe's Map window; then packs the ZIP handed to Windows users (CPack) and runs
# its programs from an unpacked copy; last, makes the installer
# varnel-<version>-setup.exe (NSIS, packaging/windows/varnel.nsi) and runs it
# silently under Wine over an earlier version into a GSL folder with an
# archive, an add-on and a ledger, then uninstalls. Needs Debian's mingw-w64,
# wine, wine64, nsis and xvfb (scripts/setup.sh test installs them). Only the
# windowed tests of Varnel.exe use a display: a virtual one (xvfb-run).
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
command -v makensis >/dev/null || fail "makensis not found (package nsis)"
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
# gsltool as well: it makes the installer test's sample folder.
ninja -C "$native" -j "$jobs" varnel_coastline_file gsltool >/dev/null ||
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
  -DVARNEL_BUILD_BENCH=ON \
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
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 \
  -LE windowed </dev/null)

echo "== windowed tests under Wine (xvfb-run), at 96 and 144 dpi"
# Varnel.exe's windows, opened in the test program and driven by window
# messages, need a display: a virtual one, and a Wine server started under
# it. Run once at each dpi (Wine's LogPixels); the layout test checks the
# dpi the windows got.
command -v xvfb-run >/dev/null || fail "xvfb-run not found (package xvfb)"
for dpi in 96 144; do
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1 || fail "cannot set LogPixels to $dpi"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  # wineboot first, for the reason given above: services that a test
  # started would hold ctest's output pipe open.
  (cd "$build" && VARNEL_TEST_DPI="$dpi" WINE="$wine" timeout 1800 \
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '"$WINE" wineboot >/dev/null 2>&1 &&
      ctest --output-on-failure --timeout 600 --repeat until-pass:2 -L windowed' </dev/null) ||
    fail "the windowed tests failed at $dpi dpi"
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
done
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
  </dev/null >/dev/null 2>&1 || true

echo "== benchmark: one repaint of the Map window while panning"
# Varnel.exe's Map window under Wine (it paints with GDI into a bitmap),
# beside the Qt window's figures when the native build has its benchmark.
(cd "$build" && WINE="$wine" timeout 600 xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
  '"$WINE" wineboot >/dev/null 2>&1 && "$WINE" bench/varnel_windows_map_window_bench.exe "$1"' \
  _ "Z:${coastlines//\//\\}" </dev/null) || fail "the Windows Map window's benchmark failed"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
if [[ -x "$native/bench/varnel_map_window_bench" ]]; then
  "$native/bench/varnel_map_window_bench" 2>/dev/null ||
    echo "(the Qt window's benchmark failed)"
fi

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
for f in Varnel.exe gsltool.exe skerrow.exe varnel.dll coastlines.vcl README.md docs/coastlines.md LICENSE \
  lib/libvarnel.dll.a \
  include/varnel/varnel.h lib/cmake/Varnel/VarnelConfig.cmake lib/pkgconfig/varnel.pc; do
  grep -qx "$top/$f" <<<"$entries" || fail "the ZIP lacks $f"
done
unpacked="$build/package/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
cmp -s "$unpacked/$top/coastlines.vcl" "$coastlines" ||
  fail "the ZIP's coastlines.vcl is not the native build's"
for f in Varnel.exe gsltool.exe skerrow.exe varnel.dll; do
  if strings -a "$unpacked/$top/$f" | grep -F -e "$here" -e "$build"; then
    fail "$f names a folder of this machine (above)"
  fi
done
for p in gsltool skerrow; do
  answer="$(cd "$unpacked/$top" && "$wine" "$p.exe" --version </dev/null | tr -d '\r')"
  [[ "$answer" == "$p $version" ]] || fail "$p.exe --version from the ZIP answered '$answer'"
done
# Varnel.exe from the unpacked copy, on a display: its window opens on the
# folder given (the title names it) with nothing beside the program but
# what the ZIP holds. The time to the window is the start-up time.
command -v xdotool >/dev/null || fail "xdotool not found (package xdotool)"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
started="$(cd "$unpacked/$top" && WINE="$wine" WINESERVER="$wineserver" timeout 300 \
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$WINE" wineboot >/dev/null 2>&1
    t0=$(date +%s%N)
    "$WINE" Varnel.exe "Z:${PWD//\//\\}" </dev/null >/dev/null 2>&1 &
    timeout 60 xdotool search --sync --name "^Varnel .*${PWD##*/}\$" >/dev/null || exit 1
    echo $((($(date +%s%N) - t0) / 1000000))
    "$WINESERVER" -k' </dev/null)" || fail "Varnel.exe from the ZIP opened no window"
"$wineserver" -w
echo "$(basename "$zip"): $(grep -c -v '/$' <<<"$entries") files; gsltool.exe and skerrow.exe run from it;" \
  "Varnel.exe ($(stat -c %s "$unpacked/$top/Varnel.exe") bytes) opens its window in $started ms"

echo "== installer"
# What the ZIP holds for users, not for building programs: the installer
# installs it and its uninstaller removes exactly that list.
inst="$build/installer"
rm -rf "$inst"
mkdir -p "$inst"
stage="$unpacked/$top"
list_files() {  # FOLDER MACRO
  echo "!macro $2 CMD"
  local f
  for f in "$1"/*; do
    [[ -f "$f" ]] && echo "  !insertmacro \${CMD} \"$(basename "$f")\""
  done
  echo '!macroend'
}
make_installer() {  # VERSION STAGE
  {
    list_files "$2" VarnelFiles
    list_files "$2/docs" VarnelDocs
  } >"$inst/files-$1.nsh"
  makensis -V2 -DVERSION="$1" -DSTAGE="$2" -DFILES="$inst/files-$1.nsh" \
    -DOUTFILE="$inst/varnel-$1-setup.exe" "$here/packaging/windows/varnel.nsi" >"$inst/makensis.log" 2>&1 ||
    { cat "$inst/makensis.log" >&2; fail "makensis failed"; }
}
# An earlier version whose gsltool.exe differs (a byte more at its end), so
# that installing over it shows the programs replaced, and which installed
# a file and a document that this version no longer has: installing over
# it must not leave them behind.
earlier="$inst/earlier"
cp -r "$stage" "$earlier"
printf 'x' >>"$earlier/gsltool.exe"
printf 'dropped since\r\n' >"$earlier/varnel-notes.txt"
printf 'dropped since\n' >"$earlier/docs/dropped.md"
make_installer 4.0.0.0 "$earlier"
make_installer "$version" "$stage"
setup="$inst/varnel-$version-setup.exe"
echo "$(basename "$setup"): $(stat -c %s "$setup") bytes"

# The simulator's GSL folder: an archive, an add-on installed through the
# ledger, and its lock file, made by the native gsltool.
sim="$inst/gsl"
mkdir -p "$sim"
(
  cd "$sim"
  printf 'V1.0,N35 33.0000,E139 46.8000\nhangar,0.0,0.0,90.0\n' >stock.lay
  printf 'V1.0,N35 10.0000,E139 30.0000\nbarracks,0.0,0.0,45.0\n' >harbour.lay
  "$native/gsltool/gsltool" lay2gob stock.lay cfs2.gsl >/dev/null
  "$native/gsltool/gsltool" lay2gob harbour.lay harbour.gsl >/dev/null
  "$native/gsltool/gsltool" install harbour.gsl >/dev/null
  rm stock.lay harbour.lay
  # A file of the user's own, which no installer or uninstaller touches.
  printf 'my own notes\r\n' >notes.txt
) || fail "cannot make the sample GSL folder"
snapshot() { (cd "$sim" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before="$(snapshot)"
grep -q 'cfs2.gsl.ledger/' <<<"$before" || fail "the sample folder has no ledger"
winsim="Z:${sim//\//\\}"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel'

"$wine" "$inst/varnel-4.0.0.0-setup.exe" /S "/D=$winsim" </dev/null || fail "the earlier installer failed"
cmp -s "$sim/gsltool.exe" "$earlier/gsltool.exe" || fail "the earlier installer did not install"
cmp -s "$sim/varnel-notes.txt" "$earlier/varnel-notes.txt" || fail "the earlier installer did not install"
"$wine" "$setup" /S "/D=$winsim" </dev/null || fail "$(basename "$setup") /S failed"
for f in $(cd "$stage" && find . -maxdepth 1 -type f) $(cd "$stage" && find docs -type f); do
  cmp -s "$stage/$f" "$sim/$f" || fail "the installed $f is not the ZIP's"
done
# What the earlier version installed and this one does not is gone; the
# archive, the add-on, the ledger and the user's file are as they were.
for f in varnel-notes.txt docs/dropped.md; do
  [[ ! -e "$sim/$f" ]] || fail "installing over 4.0.0.0 left its $f behind"
done
while read -r sum f; do
  [[ "$(sha256sum <"$sim/$f" | cut -d' ' -f1)" == "$sum" ]] || fail "installing changed $f"
done <<<"$before"
[[ -f "$sim/Uninstall Varnel.exe" ]] || fail "no uninstaller"
[[ ! -e "$sim/lib" && ! -e "$sim/include" ]] || fail "the installer installed files for building programs"
"$wine" reg query "$key" /v DisplayVersion </dev/null | tr -d '\r' | grep -q "REG_SZ *$version\$" ||
  fail "the list of installed programs does not show Varnel $version"
answer="$(cd "$sim" && "$wine" gsltool.exe status </dev/null | tr -d '\r')"
grep -q '^1\. harbour\.gsl ' <<<"$answer" || fail "the installed gsltool.exe status answered: $answer"
echo "installed over 4.0.0.0 into the GSL folder; gsltool.exe status: ${answer%%$'\n'*}"

# The installed Varnel.exe, started as the Start-menu shortcut starts it
# (no argument): it opens on the folder it is installed in, which holds
# cfs2.gsl, and says so in its title.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
title="$(cd "$sim" && WINE="$wine" WINESERVER="$wineserver" timeout 300 \
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$WINE" wineboot >/dev/null 2>&1
    "$WINE" Varnel.exe </dev/null >/dev/null 2>&1 &
    w=$(timeout 60 xdotool search --sync --name "^Varnel " | head -1) || exit 1
    xdotool getwindowname "$w"
    "$WINESERVER" -k' </dev/null)" || fail "the installed Varnel.exe opened no window"
"$wineserver" -w
[[ "$title" == "Varnel — $winsim" ]] || fail "the installed Varnel.exe opened on '$title', not on $winsim"
echo "the installed Varnel.exe opens on its folder: $title"

# _?= runs the uninstaller in place and waits for it; it cannot remove
# itself while it runs, so the test removes it after.
"$wine" "$sim/Uninstall Varnel.exe" /S "_?=$winsim" </dev/null || fail "the uninstaller failed"
rm -f "$sim/Uninstall Varnel.exe"
after="$(snapshot)"
[[ "$after" == "$before" ]] ||
  fail "the GSL folder differs after uninstalling: $(diff <(echo "$before") <(echo "$after"))"
[[ ! -e "$sim/docs" ]] || fail "the uninstaller left the docs folder"
if "$wine" reg query "$key" </dev/null >/dev/null 2>&1; then
  fail "the uninstaller left Varnel in the list of installed programs"
fi
echo "uninstalled: the archive, the add-on and the ledger are as they were, the programs gone"

echo "== Windows build and tests passed"
