#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, with clang, in build-fuzz) and runs each for FUZZ_SECONDS,
# FUZZ_PARALLEL at a time, one process each. A target's corpus grows in
# build-fuzz/corpus/<target>, seeded from fuzz/corpus/<target>; a crash, a time-out or a
# leak is kept in build-fuzz/artifacts/<target>/ and fails the run. Ends with one line per
# target: run time, executions per second, corpus size.
#   FUZZ_SECONDS (60)  FUZZ_PARALLEL (2)  FUZZ_TARGETS (all)  FUZZ_JOBS (2, build)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-2}
targets=${FUZZ_TARGETS:-$(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' fuzz/targets.cmake)}
build=build-fuzz

scripts/deps.sh fuzz
[ -f "$build/CMakeCache.txt" ] || CC=clang CXX=clang++ cmake -S fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-2}"

run_target() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  # New units go to the first folder; the committed seeds are only read.
  local status=0
  "$build/fuzz-$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 ||
    status=$?
  echo "$status" >"$build/logs/$t.status"
}

for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzz: $t for ${seconds}s"
  run_target "$t" &
done
wait

failed=0
summary=()
for t in $targets; do
  status=$(cat "$build/logs/$t.status")
  log="$build/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  corpus=$(grep -o 'corp: [0-9]*/[0-9]*[A-Za-z]*' "$log" | tail -n 1 | cut -d' ' -f2)
  line="$t: ${took:-?}s, ${runs:-?} runs, ${rate:-?} exec/s, corpus ${corpus:-?}"
  if [ "$status" -ne 0 ]; then
    failed=1
    line="$line, FAILED (exit $status): $(ls "$build/artifacts/$t" | tr '\n' ' ')see $log"
  fi
  summary+=("$line")
done
printf 'fuzz: %s\n' "${summary[@]}"
exit "$failed"
