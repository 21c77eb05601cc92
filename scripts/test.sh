#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the tests in three passes, warnings
# being errors in every build: the slow tests (the long and the real-time ones) and the plain ones
# (those a sanitizer runtime would stand in the way of) in an optimised build, then every fast test under AddressSanitizer and UndefinedBehaviorSanitizer, and again
# under ThreadSanitizer, optimised. Each pass builds only the test programs it runs and what they
# run (no benchmarks, no fuzz targets), as unity builds, and builds beside the tests of the pass
# before it; compiles go through ccache when it is installed.
# Beside them runs the standalone check: every file of the tree compiled on its own, syntax only,
# which fails on a file that builds only inside its unity batch (cmake/alone_check.cmake).
# Usage: test.sh [release] [asan] [tsan] [alone] runs the passes named, all four when none is.
set -euo pipefail
cd "$(dirname "$0")/.."

passes=("$@")
[[ ${#passes[@]} -gt 0 ]] || passes=(release asan tsan alone)
test_passes=()
alone=0
for pass in "${passes[@]}"; do
  [[ $pass =~ ^(release|asan|tsan|alone)$ ]] || { echo "test.sh: unknown pass '$pass' (release, asan, tsan, alone)" >&2; exit 2; }
  if [[ $pass == alone ]]; then alone=1; else test_passes+=("$pass"); fi
done

./scripts/install-deps.sh

jobs=$(nproc)
# Real-time scheduling stays off in tests; the few tests about priorities turn it on themselves.
export TREVANNA_REALTIME=0

# The compiler cache lives outside the clone, so that a later run on the same machine, in this
# clone or a fresh one, reuses it; paths below the clone are hashed relative to it. The settings
# come from the environment, which a ccache configuration file of the machine cannot override.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/trevanna-ci-ccache}"
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # A fresh clone's files are newer than the cache's entries for them: their times do not count.
  export CCACHE_SLOPPINESS="include_file_mtime,include_file_ctime"
  # The sanitizer pass keeps line tables, for which ccache would also hash the build folder's
  # path, so that a clone elsewhere missed every entry; the file paths in them are relative.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Unity builds: each program's and library's files are compiled a batch at a time as one
# translation unit, which parses the shared headers once per batch instead of once per file. A
# unity file names its sources by absolute path, so ccache compares the preprocessed text, in
# which the source paths the code quotes (__FILE__) are written relative to the clone: a clone in
# another folder then shares the cache's entries. mold links in a tenth of the time of ld.
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTREVANNA_WERROR=ON -DTREVANNA_BENCH=OFF \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DCMAKE_CXX_FLAGS="-fmacro-prefix-map=$PWD/=" -DCMAKE_C_FLAGS="-fmacro-prefix-map=$PWD/=" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold \
    "${launcher[@]}" "$@"
}

# The passes. The slow tests (the long and the real-time ones) run in an optimised build, with the
# plain ones: the crash handlers and running out of descriptors, which need the fault signals and
# the last descriptors that a sanitizer runtime takes for itself. The pass builds the slow and plain test programs only, so it selects their labels:
# the stand-in test CTest keeps for each program it did not build carries no label.
# Every fast test runs under AddressSanitizer and UndefinedBehaviorSanitizer, unoptimised with
# line tables only: enough for the reports' lines, and cheaper to build than full debug
# information (or than -O1, which builds a third slower under the sanitizers).
# Every fast test runs again under ThreadSanitizer, optimised (at -O1, which builds a fifth faster
# than the release flags): a data race fails the test. The service shell's tests stop a service
# with a signal, whose handler ThreadSanitizer delays until the thread that took it calls into
# the runtime again, which may be never: they run in the pass above.
pass_dir() {
  case $1 in release) echo build ;; asan) echo build-asan ;; tsan) echo build-tsan ;; alone) echo build-alone ;; esac
}
configure_pass() {
  case $1 in
    release) configure build -DCMAKE_BUILD_TYPE=Release ;;
    asan) configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTREVANNA_SANITIZE=ON \
            -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 ;;
    tsan) configure build-tsan -DCMAKE_BUILD_TYPE=Release -DTREVANNA_TSAN=ON \
            -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" ;;
    alone) configure build-alone -DCMAKE_BUILD_TYPE=Release -DTREVANNA_ALONE_CHECK=ON -DTREVANNA_BENCH=ON ;;
  esac
}
build_pass() {
  local start=$SECONDS targets=(fast_test_programs)
  [[ $1 == release ]] && targets=(slow_test_programs plain_test_programs)
  # The standalone check compiles every file of the tree and names every file that fails.
  [[ $1 == alone ]] && targets=(all -- -k 0)
  configure_pass "$1"
  cmake --build "$(pass_dir "$1")" -j "$jobs" --target "${targets[@]}"
  echo "test.sh: $(pass_dir "$1") built in $((SECONDS - start)) s"
}
test_pass() {
  local dir start=$SECONDS
  dir=$(pass_dir "$1")
  # The tests' temporary folders live inside the build folder, never in a shared /tmp.
  rm -rf "$dir/tmp" && mkdir -p "$dir/tmp"
  local ctest=(env TMPDIR="$PWD/$dir/tmp" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600)
  case $1 in
    release) "${ctest[@]}" -L '^(slow|plain)$' ;;
    asan) ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "${ctest[@]}" -L fast ;;
    tsan) TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            "${ctest[@]}" -L fast -E '^ServiceShell(Control|Install)\.' ;;
  esac
  echo "test.sh: $dir tested in $((SECONDS - start)) s"
}

# While one pass's tests run, the next pass builds beside them at the lowest CPU priority: the
# slow tests wait on real time and leave most of the CPU idle, and the tests keep what they ask
# for. The standalone check builds so from the start, beside every pass, and is awaited after the
# last. Each build beside writes its output to a log in its build folder, of which a failed build
# shows the compiles that failed.
declare -A beside=()
trap 'for pid in "${beside[@]}"; do kill -- -"$pid" 2>/dev/null || true; done' EXIT
build_beside() {
  mkdir -p "$(pass_dir "$1")"
  # In its own process group, which an early exit stops whole.
  set -m
  ( renice -n 19 -p "$BASHPID" >/dev/null; build_pass "$1" ) >"$(pass_dir "$1")/ci-build.log" 2>&1 &
  beside[$1]=$!
  set +m
}
await_build() {
  local log
  log="$(pass_dir "$1")/ci-build.log"
  if ! wait "${beside[$1]}"; then
    # The compiles that failed, each with the start of its errors, or else the end of the log.
    if grep -q '^FAILED: ' "$log"; then grep -A 15 '^FAILED: ' "$log" | head -n 150; else tail -n 60 "$log"; fi
    echo "test.sh: the build beside the tests failed (log: $log)" >&2
    exit 1
  fi
  unset "beside[$1]"
  tail -n 1 "$log"
}

[[ $alone -eq 0 ]] || build_beside alone
for ((i = 0; i < ${#test_passes[@]}; i++)); do
  if [[ $i -eq 0 ]]; then build_pass "${test_passes[i]}"; else await_build "${test_passes[i]}"; fi
  if [[ $((i + 1)) -lt ${#test_passes[@]} ]]; then build_beside "${test_passes[i + 1]}"; fi
  test_pass "${test_passes[i]}"
done
[[ $alone -eq 0 ]] || await_build alone
echo "test.sh: passed: ${passes[*]}"
