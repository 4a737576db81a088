#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ (or $BUILD) and runs the whole test suite there, leak
# detection on. Leaks of the third-party libraries that keep memory until the
# process ends are suppressed in scripts/lsan.supp; nothing else is.
# Allocation stacks are taken with the full unwinder, a dozen frames deep:
# libc and GLib have no frame pointers, and a stack cut short at their first
# frame would leave a suppression nothing to match. Any report fails the test
# that produced it. Every test runs once, as in the normal run: the tests wait
# on conditions, not on time, so a slower sanitized program needs no retry.
# Arguments go to ctest.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
./scripts/install-deps.sh test
BUILD=${BUILD:-build-sanitize}
JOBS=${JOBS:-$(nproc)}
# The tests run at half that: a sanitized program test starts its own
# X server beside a program several times slower than
# usual, and a full machine of them keeps windows from coming up in time.
TEST_JOBS=${TEST_JOBS:-$(( JOBS > 3 ? JOBS / 2 : 2 ))}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"
unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0:malloc_context_size=12
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -r" dbus-run-session -- \
  ctest --test-dir "$BUILD" --output-on-failure --parallel "$TEST_JOBS" "$@"
