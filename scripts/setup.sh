#!/usr/bin/env bash
# setup.sh - installs what is missing on a Debian 12 machine, builds, and
#   run   : makes the sample folder and runs the programs on it
#   test  : runs every test (native, the install and Debian package checks,
#           sanitizers, fuzzing, Windows build under Wine)
#   bench : runs the benchmark
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-run}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libcli11-dev nlohmann-json3-dev clang-14 libclang-rt-14-dev xvfb xauth locales
          x11-apps help2man gzip gmt-gshhg-low libnetcdf-dev qt6-svg-dev xdotool netpbm)
if [[ "$mode" == test ]]; then
  packages+=(mingw-w64 wine wine64 nsis xdotool dpkg-dev file binutils lintian)
fi

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  # A comma locale for the tests that check locale independence.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
    if [[ $(id -u) -eq 0 ]]; then
      sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && locale-gen >/dev/null || true
    fi
  fi
}

build() {  # build DIR [cmake options...]
  local dir="$1"
  shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

install_missing
case "$mode" in
  run)
    build "$here/build" -DCMAKE_INSTALL_PREFIX=/usr
    exec "$here/scripts/run-sample.sh" "$here/build"
    ;;
  test)
    echo "== native build and tests"
    # Installed under /usr, as the Debian package is.
    build "$here/build" -DCMAKE_INSTALL_PREFIX=/usr
    (cd "$here/build" && ctest --output-on-failure -j "$jobs")
    echo "== install, programs built against it, Debian package"
    "$here/scripts/package-check.sh" "$here/build"
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    build "$here/build-asan" -DVARNEL_SANITIZE=ON -DVARNEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    (cd "$here/build-asan" && ctest --output-on-failure -j "$jobs")
    if [[ -x "$here/scripts/fuzz.sh" ]]; then
      echo "== fuzzing"
      "$here/scripts/fuzz.sh"
    fi
    if [[ -x "$here/scripts/windows.sh" ]]; then
      echo "== Windows build and tests under Wine"
      "$here/scripts/windows.sh"
    fi
    echo "== all tests passed"
    ;;
  bench)
    build "$here/build" -DCMAKE_INSTALL_PREFIX=/usr
    "$here/build/bench/varnel_bench"
    "$here/build/bench/varnel_map_bench"
    if [[ -x "$here/build/bench/varnel_map_window_bench" ]]; then
      "$here/build/bench/varnel_map_window_bench"
    fi
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
