#!/usr/bin/env bash
# Plots a stretch buffer's fill and ratio over time as a PNG.
#   scripts/plot-stretch.sh [--from S] [--to S] INPUT [OUTPUT.png]
# INPUT is either the CSV of the two-clock harness (tools/stretch_harness: time, fill_ms, ratio,
# true_ratio, underflows, overflows and, from stall runs on, the measured ratio) or a debug log
# holding a soxr buffer's "HandleRatio:" trace lines (one a second of audio: the measured clock
# ratio r_fix, the median fill deviation from the target and the ratio), or a debug log folder
# such as run/trevanna.logs, whose ".log" files are read in name order. --from and --to plot only
# the seconds between, e.g. a window around one stall.
set -euo pipefail

usage() {
  echo "usage: $0 [--from S] [--to S] INPUT [OUTPUT.png]" >&2
  exit 2
}
from=-inf
to=inf
while [[ $# -gt 0 && $1 == --* ]]; do
  [[ $# -ge 2 ]] || usage
  case $1 in
    --from) from=$2 ;;
    --to) to=$2 ;;
    *) usage ;;
  esac
  shift 2
done
if [[ $# -lt 1 || $# -gt 2 ]]; then
  usage
fi
input=$1
output=${2:-${input%.*}.png}
if [[ -d "$input" ]]; then
  output=${2:-${input%/}.png}
  joined=$(mktemp)
  find "$input" -name '*.log' -type f -print0 | sort -z | xargs -0 -r cat >"$joined"
  input_name=$(basename "${input%/}")
  input=$joined
fi
command -v gnuplot >/dev/null || { echo "$0: gnuplot is not installed (gnuplot-nox)" >&2; exit 1; }

data=$(mktemp)
trap 'rm -f "$data" ${joined:+"$joined"}' EXIT

if head -n 1 "$input" | grep -q '^time,fill_ms,ratio'; then
  # time, fill (ms), ratio and true ratio as ppm from 1, errors so far, measured ratio as ppm
  # from 1 (NaN when the run has none).
  awk -F, 'NR > 1 { m = NF >= 7 && $7 != "nan" ? sprintf("%.3f", ($7 - 1) * 1e6) : "NaN"
                    printf "%s %s %.3f %.3f %s %s %s\n", $1, $2, ($3 - 1) * 1e6, ($4 - 1) * 1e6, $5, $6, m }' "$input" >"$data"
  fill_title="mean fill (ms)"
  has_truth=1
else
  # The n-th trace line stands for second n; buf= is the median deviation from the target.
  grep -a 'HandleRatio:' "$input" |
    sed -E 's/.*r_fix=([0-9.]+), buf=(-?[0-9.]+)\(-?[0-9.]+\) ms.*ratio=([0-9.]+).*/\2 \3 \1/' |
    awk 'NF == 3 { printf "%d %s %.3f %.3f\n", NR, $1, ($2 - 1) * 1e6, ($3 - 1) * 1e6 }' >"$data"
  fill_title="median fill deviation from the target (ms)"
  has_truth=0
fi
if [[ $from != -inf || $to != inf ]]; then
  awk -v from="$from" -v to="$to" '(from == "-inf" || $1 >= from + 0) && (to == "inf" || $1 <= to + 0)' "$data" >"$data.window"
  mv "$data.window" "$data"
fi
if [[ ! -s "$data" ]]; then
  echo "$0: no harness rows or HandleRatio lines in $input" >&2
  exit 1
fi

ratio_plot="'$data' using 1:3 with lines lw 1.5 title 'ratio (ppm from 1)'"
if [[ $has_truth == 1 ]]; then
  ratio_plot+=", '$data' using 1:4 with lines dt 2 lw 1.5 title 'true clock ratio (ppm from 1)'"
  ratio_plot+=", '$data' using 1:7 with lines dt 3 lw 1.5 title 'measured clock ratio (ppm from 1)'"
else
  ratio_plot+=", '$data' using 1:4 with lines dt 2 lw 1.5 title 'measured clock ratio r_fix (ppm from 1)'"
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,800 noenhanced
set output '$output'
set multiplot layout 2,1 title '${input_name:-$(basename "$input")}'
set grid
set xlabel 'time (s)'
set ylabel 'ms'
plot '$data' using 1:2 with lines lw 1.5 title '$fill_title'
set ylabel 'ppm'
plot $ratio_plot
unset multiplot
GNUPLOT
echo "$output"
