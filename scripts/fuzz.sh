#!/usr/bin/env bash
# Builds the libFuzzer programs (the fuzz preset, build-fuzz/) and runs each target.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); no TARGET runs them all. Each target starts from its
# generated seeds, its regression inputs and what earlier runs kept (build-fuzz/fuzz/corpus/);
# a single allocation above 512 MiB, 2 GiB in all, or one input running 10 s is a finding.
# Findings of the last run are in build-fuzz/fuzz/findings/<target>/, each with a .hex text form
# beside it; keep each as a regression input in fuzz/regressions/<target>/ (the .hex form when
# it is binary). Exits 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-8}"

# Absolute: the targets work in a scratch folder of their own, so relative names would not hold.
build="$PWD/build-fuzz/fuzz"
# The targets as fuzz/CMakeLists.txt lists them.
read -r -a all_targets <<<"$(sed -n 's/^TONWERK_FUZZ_TARGETS:INTERNAL=//p' build-fuzz/CMakeCache.txt | tr ';' ' ')"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Every input is written to a file; memory is the cheaper place where there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

rm -rf "$build/inputs"
"$build/fuzz_seeds" "$build/inputs" "$PWD/fuzz/regressions"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  rm -rf "$findings"  # only this run's findings are listed
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  dictionary=()
  max_len=65536
  case "$target" in
    wav*) dictionary=(-dict=$PWD/fuzz/wav.dict) ;;
    config*) dictionary=(-dict=$PWD/fuzz/config.dict) ;;
    # The checker's faults of scale (many findings on a line) need long inputs.
    check_lint) dictionary=(-dict=$PWD/fuzz/config.dict) max_len=1048576 ;;
  esac
  echo "fuzz: $target for ${seconds}s (log: $log)"
  status=0
  TONWERK_AUDIO=none ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz_$target" "$corpus" "$build/inputs/$target" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
      -max_len="$max_len" -artifact_prefix="$findings/" -print_final_stats=1 "${dictionary[@]}" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "fuzz: $target FOUND a fault after $runs executions:"
    grep -m3 -E 'ERROR|SUMMARY|runtime error|fuzz:' "$log" | sed 's/^/  /' || true
    # A text form beside each binary finding, ready to be kept in fuzz/regressions/.
    for finding in "$findings"/*; do
      case "$finding" in *.hex) continue ;; esac
      [ -f "$finding.hex" ] || od -An -tx1 -v "$finding" >"$finding.hex"
      echo "  finding: $finding (as text: $finding.hex)"
    done
  else
    echo "fuzz: $target ran $runs executions without a finding"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
