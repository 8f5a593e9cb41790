#!/usr/bin/env bash
# Runs the whole test suite N times (default 5) on an already built tree while one busy
# process per core loads the machine, the way a shared CI machine is loaded, and prints every
# test that failed with the run it failed in. Not part of CI.
#
#   scripts/stress-tests.sh [N]
#
# BUILD_DIR (default build) is the build folder; each run's ctest output is kept in
# $BUILD_DIR/stress-tests/run-K.log. The exit status is 0 only when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
BUILD_DIR=${BUILD_DIR:-build}
if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [number of runs, default 5]" >&2
  exit 2
fi
if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
  echo "No built tests in $BUILD_DIR: build first (cmake --build $BUILD_DIR), or set BUILD_DIR." >&2
  exit 2
fi

CORES=$(nproc)
JOBS=$((2 * CORES))
LOGS="$BUILD_DIR/stress-tests"
mkdir -p "$LOGS"

# The load: one busy loop per core, stopped however the script ends.
LOAD_PIDS=()
stop_load() {
  for pid in "${LOAD_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${LOAD_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  LOAD_PIDS=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$CORES"); do
  sh -c 'while :; do :; done' &
  LOAD_PIDS+=("$!")
done

echo "stress-tests: $(date -u '+%Y-%m-%d %H:%M UTC'), $CORES cores, $RUNS runs of ctest -j$JOBS beside $CORES busy processes"
declare -A FAILED_IN=()
FAILED_RUNS=0
for run in $(seq "$RUNS"); do
  log="$LOGS/run-$run.log"
  failed_list="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed_list"
  start=$(date +%s)
  status=0
  (cd "$BUILD_DIR" && ctest -j"$JOBS" --timeout 600 --output-on-failure) >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  echo "run $run: ${summary:-no summary (ctest exit $status)}, ${took} s, load average $load"
  if [ "$status" -ne 0 ]; then
    FAILED_RUNS=$((FAILED_RUNS + 1))
    if [ -s "$failed_list" ]; then
      # Lines of "index:name".
      while IFS= read -r line; do
        name=${line#*:}
        echo "  run $run FAILED: $name"
        FAILED_IN[$name]="${FAILED_IN[$name]:-}${FAILED_IN[$name]:+ }$run"
      done <"$failed_list"
    else
      echo "  run $run failed without a list of failed tests; see $log"
    fi
  fi
done

if [ "$FAILED_RUNS" -eq 0 ]; then
  echo "stress-tests: all $RUNS runs passed"
  exit 0
fi
echo "stress-tests: $FAILED_RUNS of $RUNS runs failed; logs in $LOGS"
for name in $(printf '%s\n' "${!FAILED_IN[@]}" | sort); do
  echo "  $name: run ${FAILED_IN[$name]}"
done
exit 1
