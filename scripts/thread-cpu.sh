#!/usr/bin/env bash
# Measures a running process thread by thread: the share of one core each thread used, in user
# space and in the kernel, and how often it woke (voluntary context switches per second) over a
# window, then the whole process.
#   scripts/thread-cpu.sh PID [SECONDS]     (default 60 s)
# Threads that start or end inside the window are left out of the per-thread lines but counted
# in the total. The machine's load average is printed beside the figures: on a shared machine
# the figures mean little without it.
# The samples are read with shell builtins only and the shares divided by the time that really
# passed between them: a program started per thread would stretch the window by seconds on a
# loaded machine and overstate every figure.
set -euo pipefail
pid=${1:?usage: thread-cpu.sh PID [SECONDS]}
seconds=${2:-60}
hz=$(getconf CLK_TCK)

# One line per thread: tid, user ticks, system ticks, voluntary switches, name.
sample() {
  local task tid stat name line switches fields
  for task in /proc/"$pid"/task/*; do
    tid=${task##*/}
    read -r stat < "$task/stat" 2> /dev/null || continue
    read -r name < "$task/comm" 2> /dev/null || continue
    switches=
    while read -r line; do
      case "$line" in voluntary_ctxt_switches:*) switches=${line##*[[:space:]]} ;; esac
    done < "$task/status" 2> /dev/null || continue
    [ -n "$switches" ] || continue
    # Fields after the name in parentheses: utime is field 14, stime field 15 of the whole line.
    read -r -a fields <<< "${stat##*) }"
    printf '%s %s %s %s %s\n' "$tid" "${fields[11]}" "${fields[12]}" "$switches" "${name// /_}"
  done
}

process_ticks() {
  local stat fields
  read -r stat < /proc/"$pid"/stat
  read -r -a fields <<< "${stat##*) }"
  echo "${fields[11]} ${fields[12]}"
}

start=$EPOCHREALTIME
before=$(sample)
total_before=$(process_ticks)
sleep "$seconds"
after=$(sample)
total_after=$(process_ticks)
end=$EPOCHREALTIME
# The window from the first sample's start to the last one's end: each thread's two readings
# lie within it, a few milliseconds from its ends.
elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; window ${elapsed} s"
printf '%-8s %-18s %8s %8s %8s %10s\n' tid thread "cpu %" "user %" "sys %" "wakes/s"
join <(sort <<< "$before") <(sort <<< "$after") |
  awk -v hz="$hz" -v s="$elapsed" '{
    # join puts both samples on one line: tid user system switches name user system switches name
    user = ($6 - $2) * 100 / hz / s
    sys = ($7 - $3) * 100 / hz / s
    printf "%-8s %-18s %8.2f %8.2f %8.2f %10.1f\n", $1, $5, user + sys, user, sys, ($8 - $4) / s
  }' | sort -k3 -n -r
awk -v before="$total_before" -v after="$total_after" -v hz="$hz" -v s="$elapsed" 'BEGIN {
  split(before, b, " "); split(after, a, " ")
  user = (a[1] - b[1]) * 100 / hz / s; sys = (a[2] - b[2]) * 100 / hz / s
  printf "%-27s %8.2f %8.2f %8.2f\n", "process", user + sys, user, sys
}'
