#!/usr/bin/env bash
# The drift run: the program as scripts/run.sh runs it (A streams its 440 Hz tone, the ingest
# plays it through the soxr buffer at the default 15 ms in 30 ms, its audio threads and the fake
# servers' senders at real-time priority where the system grants it), for ten minutes with A's
# clock 100 ppm fast and again 300 ppm slow. After each run it prints the soxr buffer's under- and
# overflow lines after the first 10 s, the worst 20 ms block of the played tone after 10 s and
# the tone's pitch over the last five minutes, each also set beside the holds of the machine that
# a watch at the highest real-time priority saw and the stretches A's sender sent late (a virtual
# machine's host takes its CPUs away for up to 100 ms at times, which a 15 ms store cannot bridge).
# Goal on a quiet machine: no line, and every block at 40 dB or better.
#   bench/drift/drift-run.sh [SECONDS]   (30 or more, default 600)
# Each run keeps its application folder under build/drift-run/ (debug log, playback log, the
# servers' records, the holds and the program's output); scripts/plot-stretch.sh draws its
# debug log.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-600}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 30)); then
  echo "usage: $0 [SECONDS]   (30 or more, default 600)" >&2
  exit 2
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVANNA_BENCH=ON
cmake --build build -j "$(nproc)" --target trevanna fake_servers drift_report drift_hold_watch

watch=
trap '[[ -n $watch ]] && kill "$watch" 2> /dev/null || true' EXIT
for ppm in +100 -300; do
  folder=build/drift-run/a${ppm}ppm
  rm -rf "$folder"
  mkdir -p "$folder"
  echo "drift-run.sh: A at $ppm ppm for $seconds s in $folder"
  build/bench/drift_hold_watch 5 > "$folder/holds.json" &
  watch=$!
  status=0
  TREVANNA_RUN_FOLDER=$folder TREVANNA_SERVER_PPM=$ppm TREVANNA_RUN_SECONDS=$seconds \
    ./scripts/run.sh < /dev/null > "$folder/run.out" 2>&1 || status=$?
  kill -INT "$watch"
  wait "$watch"
  watch=
  if ((status != 0)); then
    echo "drift-run.sh: the run ended with $status; its output:" >&2
    tail -n 20 "$folder/run.out" >&2
    exit 1
  fi
  echo "== A at $ppm ppm, $seconds s"
  build/bench/drift_report "$folder" --holds "$folder/holds.json"
done
