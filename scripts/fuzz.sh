#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, replays the inputs of earlier
# findings, then runs each target for a bounded time on a copy of its seed
# corpus. Any finding fails the run; its input is kept in build-fuzz/fuzz-run.
#   scripts/fuzz.sh [test]   build, replay, fuzz (FUZZ_SECONDS per target, default 30)
#   scripts/fuzz.sh seeds    rewrite fuzz/corpus from the library's own output
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-test}"
build="$here/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"
targets=(fuzz_archive fuzz_gob fuzz_layout fuzz_list fuzz_coastlines)

cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON -DVARNEL_BUILD_FUZZ=ON \
  -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_DESKTOP=OFF -DVARNEL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j 2 fuzz_targets

case "$mode" in
  seeds)
    rm -rf "$here/fuzz/corpus"
    "$build/fuzz/make_seeds" "$here/fuzz/corpus"
    exit 0
    ;;
  test) ;;
  *)
    echo "usage: $0 [test|seeds]" >&2
    exit 2
    ;;
esac

run="$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run"
failed=()
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  mkdir -p "$run/$t/corpus"
  cp "$here/fuzz/corpus/$t/"* "$run/$t/corpus/"

  # Inputs of earlier findings and the seeds, each run once.
  replay=("$here/fuzz/corpus/$t/"*)
  if compgen -G "$here/fuzz/regressions/$t/*" >/dev/null; then
    replay+=("$here/fuzz/regressions/$t/"*)
  fi
  if ! "$bin" -rss_limit_mb=2048 -timeout=10 "${replay[@]}" >"$run/$t/replay.log" 2>&1; then
    echo "== $t: an earlier finding or seed fails again"
    tail -n 40 "$run/$t/replay.log"
    failed+=("$t")
    summary+=("$t: replay failed")
    continue
  fi

  echo "== $t: fuzzing for ${seconds} s"
  status=0
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/$t/finding-" "$run/$t/corpus" >"$run/$t/fuzz.log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$t/fuzz.log" | tail -n 1)"
  runs="${runs:-?}"
  if ((status != 0)) || compgen -G "$run/$t/finding-*" >/dev/null; then
    echo "== $t: FINDING after $runs executions (status $status)"
    grep -E 'ERROR|broken promise|SUMMARY|runtime error' "$run/$t/fuzz.log" | head -n 20 || true
    ls "$run/$t"/finding-* 2>/dev/null || true
    failed+=("$t")
    summary+=("$t: $runs executions, FINDING")
  else
    summary+=("$t: $runs executions, no finding")
  fi
done

echo "== fuzzing summary (${seconds} s per target)"
printf '   %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "== fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
