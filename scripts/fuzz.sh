#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into their own build folder, and runs them.
#
#   scripts/fuzz.sh [--build DIR] [--runs N] [TARGET...]
#       each target for N executions (default 1000) over its seed corpus;
#       new inputs go to a temporary folder. The test suite runs this.
#   scripts/fuzz.sh [--build DIR] --time SECONDS [--jobs J] [TARGET...]
#       a longer campaign: each target for SECONDS, J processes each
#       (default 1), keeping what it finds in DIR/corpus/TARGET.
#
# TARGET is a name such as engine or link_scan (default: all of them). A
# failing input is written as DIR/crash-* and the script exits non-zero;
# without clang++ it exits with 77.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
RUNS=1000
TIME=
JOBS=1
TARGETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --time) TIME=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done
BUILD=$(realpath -m "$BUILD")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for f in "$ROOT"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    TARGETS+=("${n%_fuzz}")
  done
fi

"$ROOT/scripts/install-deps.sh" fuzz
CLANGXX=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$CLANGXX" ]; then
  # 77: the test suite counts the short run as skipped, not failed.
  echo "fuzz.sh: clang++ is not installed (scripts/install-deps.sh fuzz installs it)" >&2
  exit 77
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CLANGXX" -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target $(printf '%s_fuzz ' "${TARGETS[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
status=0
for t in "${TARGETS[@]}"; do
  seeds="$ROOT/fuzz/corpus/$t"
  if [ -n "$TIME" ]; then
    corpus="$BUILD/corpus/$t"
    mkdir -p "$corpus"
    args=(-max_total_time="$TIME")
    # With more than one job libFuzzer runs children that log to fuzz-N.log.
    if [ "$JOBS" -gt 1 ]; then args+=(-fork="$JOBS"); fi
  else
    corpus="$SCRATCH/$t"
    mkdir -p "$corpus"
    args=(-runs="$RUNS" -seed=1)
  fi
  echo "== $t"
  log="$SCRATCH/$t.log"
  # The time-out only catches a hang: a busy shared machine can stall one
  # input for several seconds.
  if (cd "$BUILD" && "./fuzz/${t}_fuzz" "${args[@]}" -max_len=4096 -timeout=60 \
        -print_final_stats=1 "$corpus" "$seeds") >"$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$log" || true
  else
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
