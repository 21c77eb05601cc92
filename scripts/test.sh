#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test twice: once in a normal
# build (warnings are errors) and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
# Real-time scheduling stays off in tests; the few tests about priorities turn it on themselves.
export TREVANNA_REALTIME=0

# run_suite <build dir> "<ctest selection>" <cmake options...>
run_suite() {
  local dir=$1 selection=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  # The tests' temporary folders live inside the build folder, never in a shared /tmp.
  rm -rf "$dir/tmp" && mkdir -p "$dir/tmp"
  # shellcheck disable=SC2086
  TMPDIR="$PWD/$dir/tmp" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 $selection
}

# Every test, the long ones included, in an optimised build.
run_suite build "" -DCMAKE_BUILD_TYPE=Release -DTREVANNA_WERROR=ON
# The unit tests again under the sanitizers (the long soak and exhaustive tests ran above).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan "-LE slow" -DCMAKE_BUILD_TYPE=Debug -DTREVANNA_SANITIZE=ON -DTREVANNA_BENCH=OFF
echo "all test suites passed"
