#!/usr/bin/env bash
# Runs the two-clock harness (tools/stretch_harness) with stalls of the machine for both soxr
# buffer variants, the network 100 and 300 ppm fast and slow (eight runs, four at a time), and
# prints one markdown table of what each stall is held to.
#   scripts/stall-table.sh [--seconds S] [--stall-every S] [--stalls KIND:MS,...] [--jobs N]
#                          [--keep DIR] [-- HARNESS OPTIONS...]
# The default is a simulated day, a stall every ten minutes cycling through a device clock
# restart and a whole-process stop of 300 ms, 1 s and 5 s each. --keep DIR keeps each run's CSV
# and figures (plot a window around a stall with scripts/plot-stretch.sh --from S --to S).
# The harness is the optimised build's (cmake --build build --target stretch_harness), or
# $STRETCH_HARNESS.
set -euo pipefail

seconds=86400
every=600
stalls=restart:300,stop:1000,restart:5000,stop:300,restart:1000,stop:5000
jobs=4
keep=
while [[ $# -gt 0 ]]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --stall-every) every=$2; shift 2 ;;
    --stalls) stalls=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--seconds S] [--stall-every S] [--stalls KIND:MS,...] [--jobs N] [--keep DIR] [-- OPTIONS...]" >&2
       exit 2 ;;
  esac
done
harness=${STRETCH_HARNESS:-$(cd "$(dirname "$0")/.." && pwd)/build/tools/stretch_harness/stretch_harness}
[[ -x $harness ]] || { echo "$0: no harness at $harness (cmake --build build --target stretch_harness)" >&2; exit 1; }

out=${keep:-$(mktemp -d)}
mkdir -p "$out"
[[ -n $keep ]] || trap 'rm -rf "$out"' EXIT

runs=()
for side in pull push; do
  for ppm in 100 -100 300 -300; do runs+=("$side $ppm"); done
done
# Bursts are left out: every error after a stall is then the stall's.
options=(--seconds "$seconds" --stall-every "$every" --stalls "$stalls" --burst-ms 0 "$@")
for run in "${runs[@]}"; do
  read -r side ppm <<<"$run"
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  "$harness" --side "$side" --network-ppm "$ppm" "${options[@]}" --csv "$out/$side$ppm.csv" 2>"$out/$side$ppm.txt" &
done
wait || true

echo "| run | stalls | errors later than 2 s after a stall (last at) | estimate error 10 s after a stall | estimate error from 60 s on | fill error 30 s after a stall |"
echo "|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
  read -r side ppm <<<"$run"
  # "stalls N: errors later than 2 s after a stall E (last at T s); estimate error 10 s after a
  # stall A ppm, from 60 s on B ppm; fill error 30 s after a stall F ms"
  grep '^stalls ' "$out/$side$ppm.txt" |
    sed -E 's/^stalls ([0-9]+): errors later than 2 s after a stall ([0-9]+) \(last at ([^ ]+) s\); estimate error 10 s after a stall ([^ ]+) ppm, from 60 s on ([^ ]+) ppm; fill error 30 s after a stall ([^ ]+) ms$/\1 \2 \3 \4 \5 \6/' |
    while read -r count errors last after anywhere fill; do
      [[ $errors == 0 ]] && last=- || last="$last s"
      echo "| on $side, network $ppm ppm | $count | $errors ($last) | $after ppm | $anywhere ppm | $fill ms |"
    done
  grep -q '^stalls ' "$out/$side$ppm.txt" || echo "| on $side, network $ppm ppm | run failed: $(tail -n 1 "$out/$side$ppm.txt") | | | | |"
done
