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
#   bench/drift/drift-run.sh [--ppm PPM]... [--stop-ms N --stop-every M] [SECONDS]
#     SECONDS        each run's length, 30 or more (default 600)
#     --ppm PPM      run only A's clock PPM ppm off (e.g. -300); given again, one run for each, in
#                    that order (default +100, then -300)
#     --stop-ms N, --stop-every M
#                    stop the whole program (SIGSTOP, then SIGCONT N ms later) every M seconds
#                    from its start, as a host that takes it away would; drift_stopper does it
#                    beside the program and the report sets the stops, and the 2 s after each,
#                    apart like the holds
# Each run keeps its application folder under build/drift-run/ (debug log, playback log, the
# servers' records, the holds, the stops and the program's output); scripts/plot-stretch.sh draws
# its debug log. The programs are built in build/ (trevanna, fake_servers, drift_report,
# drift_hold_watch, drift_stopper).
set -euo pipefail
cd "$(dirname "$0")/../.."

usage() {
  echo "usage: $0 [--ppm PPM]... [--stop-ms N --stop-every M] [SECONDS]   (SECONDS 30 or more, default 600;" \
    "PPM a whole number, default +100 and -300; N 1..10000 ms, M 1..3600 s and longer than N)" >&2
  exit 2
}
seconds=600
clocks=()
stop_ms=
stop_every=
while (($# > 0)); do
  case $1 in
    --ppm) (($# >= 2)) && [[ $2 =~ ^[+-]?[0-9]+$ ]] || usage; clocks+=("$2"); shift 2 ;;
    --stop-ms) (($# >= 2)) && [[ $2 =~ ^[0-9]+$ ]] || usage; stop_ms=$2; shift 2 ;;
    --stop-every) (($# >= 2)) && [[ $2 =~ ^[0-9]+$ ]] || usage; stop_every=$2; shift 2 ;;
    *) [[ $1 =~ ^[0-9]+$ ]] && (($# == 1)) || usage; seconds=$1; shift ;;
  esac
done
((${#clocks[@]} > 0)) || clocks=(+100 -300)
((seconds >= 30)) || usage
if [[ -n $stop_ms || -n $stop_every ]]; then
  [[ -n $stop_ms && -n $stop_every ]] || usage
  ((stop_ms >= 1 && stop_ms <= 10000 && stop_every >= 1 && stop_every <= 3600 && stop_every * 1000 > stop_ms)) || usage
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVANNA_BENCH=ON
cmake --build build -j "$(nproc)" --target trevanna fake_servers drift_report drift_hold_watch drift_stopper

watch=
stopper=
# The stopper lets the program go on before it ends, so an ended script never leaves it stopped.
end_helpers() {
  if [[ -n $stopper ]]; then
    kill -TERM "$stopper" 2> /dev/null || true
    wait "$stopper" || true
    stopper=
  fi
  if [[ -n $watch ]]; then
    kill -INT "$watch" 2> /dev/null || true
    wait "$watch" || true
    watch=
  fi
}
trap end_helpers EXIT
for ppm in "${clocks[@]}"; do
  folder=build/drift-run/a${ppm}ppm
  rm -rf "$folder"
  mkdir -p "$folder"
  echo "drift-run.sh: A at $ppm ppm for $seconds s in $folder${stop_ms:+, the program stopped for $stop_ms ms every $stop_every s}"
  build/bench/drift_hold_watch 5 > "$folder/holds.json" &
  watch=$!
  stops=()
  if [[ -n $stop_ms ]]; then
    build/bench/drift_stopper "$folder" "$stop_ms" "$stop_every" > "$folder/stops.json" 2> "$folder/stopper.out" &
    stopper=$!
    stops=(--stops "$folder/stops.json")
  fi
  status=0
  TREVANNA_RUN_FOLDER=$folder TREVANNA_SERVER_PPM=$ppm TREVANNA_RUN_SECONDS=$seconds \
    ./scripts/run.sh < /dev/null > "$folder/run.out" 2>&1 || status=$?
  end_helpers
  if ((status != 0)); then
    echo "drift-run.sh: the run ended with $status; its output:" >&2
    tail -n 20 "$folder/run.out" >&2
    exit 1
  fi
  echo "== A at $ppm ppm, $seconds s${stop_ms:+, stopped for $stop_ms ms every $stop_every s}"
  build/bench/drift_report "$folder" --holds "$folder/holds.json" "${stops[@]}"
done
