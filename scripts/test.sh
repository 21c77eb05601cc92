#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the tests three times, warnings
# being errors in every build: every test in an optimised build, the fast tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fast tests of the subsystems that
# start threads under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
# Real-time scheduling stays off in tests; the few tests about priorities turn it on themselves.
export TREVANNA_REALTIME=0

# run_suite <build dir> <build target> "<ctest selection>" <cmake options...>
run_suite() {
  local dir=$1 target=$2 selection=$3; shift 3
  cmake -S . -B "$dir" -G Ninja -DTREVANNA_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs" --target "$target"
  # The tests' temporary folders live inside the build folder, never in a shared /tmp.
  rm -rf "$dir/tmp" && mkdir -p "$dir/tmp"
  # shellcheck disable=SC2086
  TMPDIR="$PWD/$dir/tmp" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 $selection
}

# Every test, the long ones included, in an optimised build.
run_suite build all "" -DCMAKE_BUILD_TYPE=Release
# The unit tests again under the sanitizers (the long soak and exhaustive tests ran above).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan all "-LE slow" -DCMAKE_BUILD_TYPE=Debug -DTREVANNA_SANITIZE=ON -DTREVANNA_BENCH=OFF
# The unit tests of every subsystem that starts threads (label "threads") under ThreadSanitizer;
# a data race fails the test. The service shell's tests stop a service with a signal, whose
# handler ThreadSanitizer delays until the thread that took it calls into the runtime again,
# which may be never: they run in the two passes above.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan tsan_tests \
  "-L threads -LE slow -E ^ServiceShell(Control|Install)\." \
  -DCMAKE_BUILD_TYPE=Release -DTREVANNA_TSAN=ON -DTREVANNA_BENCH=OFF
echo "all test suites passed"
