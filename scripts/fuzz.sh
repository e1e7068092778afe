#!/usr/bin/env bash
# fuzz.sh - builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the library over the in-memory platform) in
# build-fuzz, replays the inputs of earlier findings, then runs each target
# on a copy of its seed corpus, one process (one core) at a time. Any
# finding fails the run; its input is kept in build-fuzz/fuzz-run.
#   scripts/fuzz.sh [test]   build, replay, fuzz for a bounded time: FUZZ_SECONDS
#                            per target, by default 120 s shared by all targets
#   scripts/fuzz.sh long     build, replay, fuzz FUZZ_RUNS executions per target
#                            (default ten million); a finding ends that target only
#   scripts/fuzz.sh seeds    rewrite fuzz/corpus from the library's own output
# After test or long, target names run those targets alone (e.g.
# scripts/fuzz.sh long fuzz_gob fuzz_list).
# A target with a dictionary (fuzz/TARGET.dict) is given it. Each target's
# executions, coverage features and findings are summed up at the end.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-test}"
build="$here/build-fuzz"
targets=(fuzz_archive fuzz_gob fuzz_layout fuzz_list fuzz_ledger fuzz_install fuzz_coastlines
  fuzz_manifest)
# The bounded run's 120 s are shared by all targets; naming some of them
# gives each the share it has when all run.
seconds="${FUZZ_SECONDS:-$((120 / ${#targets[@]}))}"
if (($# > 1)); then
  for t in "${@:2}"; do
    if [[ " ${targets[*]} " != *" $t "* ]]; then
      echo "unknown fuzz target: $t (one of: ${targets[*]})" >&2
      exit 2
    fi
  done
  targets=("${@:2}")
fi
runs="${FUZZ_RUNS:-10000000}"
# libFuzzer options of single targets. An execution of fuzz_install is a
# whole sequence of ledger writes touching some 28,000 coverage features;
# by default the power schedule keeps every feature seen fewer than 255
# times on its list of rare ones and searches that list for each feature of
# each execution, which took two thirds of the target's time. Features seen
# fewer than 8 times count as rare for it instead; the schedule stays.
declare -A options=([fuzz_install]="-entropic_feature_frequency_threshold=8")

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
  test) limit=(-max_total_time="$seconds") ;;
  long) limit=(-runs="$runs") ;;
  *)
    echo "usage: $0 [test|long|seeds] [TARGET...]" >&2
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

  if [[ $mode == long ]]; then
    echo "== $t: fuzzing for $runs executions"
  else
    echo "== $t: fuzzing for ${seconds} s"
  fi
  extra=()
  read -ra extra <<<"${options[$t]:-}"
  if [[ -f $here/fuzz/$t.dict ]]; then
    extra+=(-dict="$here/fuzz/$t.dict")
  fi
  status=0
  "$bin" "${limit[@]}" "${extra[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/$t/finding-" "$run/$t/corpus" >"$run/$t/fuzz.log" 2>&1 || status=$?
  done_runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$t/fuzz.log" | tail -n 1)"
  done_runs="${done_runs:-?}"
  features="$(grep -ao 'ft: [0-9]*' "$run/$t/fuzz.log" | tail -n 1 | cut -d' ' -f2)"
  features="${features:-?}"
  findings="$(find "$run/$t" -maxdepth 1 -name 'finding-*' | wc -l)"
  if ((status != 0)) || ((findings > 0)); then
    echo "== $t: FINDING after $done_runs executions (status $status)"
    grep -aE 'ERROR|broken promise|SUMMARY|runtime error' "$run/$t/fuzz.log" | head -n 20 || true
    ls "$run/$t"/finding-* 2>/dev/null || true
    # The targets record no allocating calls while fuzzing; the replay does.
    for f in "$run/$t"/finding-*; do
      [[ -e $f ]] || continue
      ASAN_OPTIONS=malloc_context_size=30 "$bin" -rss_limit_mb=2048 -timeout=10 "$f" \
        >"$f.replay.log" 2>&1 || true
      echo "   replayed with the allocating calls recorded: $f.replay.log"
    done
    failed+=("$t")
    summary+=("$t: $done_runs executions, $features features, $findings finding(s)")
  else
    summary+=("$t: $done_runs executions, $features features, no finding")
  fi
done

if [[ $mode == long ]]; then
  echo "== fuzzing summary (up to $runs executions per target)"
else
  echo "== fuzzing summary (${seconds} s per target)"
fi
printf '   %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "== fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
