#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for SECONDS
# (default 60), starting from its committed seeds. Prints each target's executions and
# findings; fails when a target does not build or finds something. New corpus entries and
# the last run's findings stay in build-fuzz/ (corpus/, findings/), never in the source tree.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_EACH=${1:-60}
shift || true
FUZZ_DIR=${TARVIK_FUZZ_BUILD_DIR:-$TARVIK_ROOT/build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed, nothing to run" >&2
  exit 0
fi

cmake -S "$TARVIK_ROOT/fuzz" -B "$FUZZ_DIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$TARVIK_ROOT"/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
build_args=()
for target in "${targets[@]}"; do build_args+=(--target "$target"); done
cmake --build "$FUZZ_DIR" -j"$TARVIK_JOBS" "${build_args[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$TARVIK_ROOT/fuzz/lsan.supp:print_suppressions=0
status=0
printf '%-24s %12s %8s  %s\n' target executions findings log
for target in "${targets[@]}"; do
  corpus=$FUZZ_DIR/corpus/$target
  findings=$FUZZ_DIR/findings/$target
  log=$FUZZ_DIR/logs/$target.log
  rm -rf "$findings"  # what this run finds; the corpus grows from run to run
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # The program's own lines (log lines, answers) go nowhere; libFuzzer's report still shows.
  "$FUZZ_DIR/fuzzers/$target" -max_total_time="$SECONDS_EACH" -timeout=60 -rss_limit_mb=4096 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$TARVIK_ROOT/fuzz/corpus/$target" >"$log" 2>&1 || true
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  # Crashes, leaks, hangs, running out of memory; a slow unit on a busy machine is none.
  found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
  printf '%-24s %12s %8s  %s\n' "$target" "${executions:-none}" "$found" "$log"
  if [ "$found" -gt 0 ] || [ -z "$executions" ]; then
    status=1
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5 >&2 || true
  fi
done
exit $status
