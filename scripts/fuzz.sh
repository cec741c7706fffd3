#!/usr/bin/env bash
# Builds every fuzz/fuzz_*.cpp with clang-19, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of its own (build-fuzz), then runs each target
# from its seeds in fuzz/corpus/<name>/ for a bounded time. Fails on any crash, leak,
# time-out, memory blow-up or sanitizer report, keeping the input that caused it.
#
#   bash scripts/fuzz.sh                     every target, FUZZ_SECONDS (20) each
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh json http_response   longer, by hand
#
# FUZZ_BUILD_DIR (build-fuzz), FUZZ_TIMEOUT (seconds per input, 10), FUZZ_RSS_MB
# (2048) and FUZZ_ARTIFACTS (build-fuzz/artifacts) change the rest. New inputs the
# fuzzer finds go to a scratch corpus, not into the repository; a crashing input is
# written to FUZZ_ARTIFACTS: fix the fault, then add it to fuzz/corpus/<name>/.
# The last line is "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-20}
TIMEOUT=${FUZZ_TIMEOUT:-10}
RSS_MB=${FUZZ_RSS_MB:-2048}
ARTIFACTS=${FUZZ_ARTIFACTS:-$BUILD/artifacts}
CXX_FUZZ=${FUZZ_CXX:-clang++-19}

if ! command -v "$CXX_FUZZ" >/dev/null; then
  echo "fuzz.sh: $CXX_FUZZ is not installed (packages clang-19, libclang-rt-19-dev)" >&2
  exit 1
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DTB_FUZZ=ON -DTB_BENCH=OFF -DTB_STATIC_DEPS=OFF >/dev/null
ninja -C "$BUILD" ${NINJA_FLAGS:-} fuzz_all

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done
else
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

mkdir -p "$ARTIFACTS"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tb-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  seeds=fuzz/corpus/$name
  mkdir -p "$scratch/$name"
  [ -d "$seeds" ] || seeds=""
  log=$ARTIFACTS/$t.log
  status=0
  # The first corpus directory receives what the fuzzer finds; the seeds are only read.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -rss_limit_mb="$RSS_MB" \
    -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$t-" "$scratch/$name" $seeds >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ] && ! grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error:' -e 'ERROR: libFuzzer' "$log"; then
    passed=$((passed + 1))
    echo "ok    $t: ${runs:-?} runs, ${rate:-?} exec/s"
  else
    failed=$((failed + 1))
    echo "FAIL  $t (exit $status): ${runs:-?} runs; log $log"
    grep -E -m 5 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | sed 's/^/        /' || true
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
