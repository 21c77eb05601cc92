#!/usr/bin/env bash
# scripts/run.sh with a network audio unit as the capture device (needs root, for network
# namespaces). A unit is found by a broadcast search from a real adapter, never on loopback, so
# the run gets two namespaces joined by a veth pair: "trv-run-host" (10.77.1.2/24) runs the program
# and the fake servers as run.sh does, "trv-run-unit" (10.77.1.3/24) the fake unit "KM-RUN", a
# KM210 with one input streaming its ramp, which answers the search. The unit's lines go to
# run/unit.log. Ctrl-C ends the run and the unit; the namespaces go with the script.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target trevanna fake_servers fake_unit

host=trv-run-host
unit=trv-run-unit
cleanup() {
  [ -n "${unit_pid:-}" ] && kill "$unit_pid" 2> /dev/null && wait "$unit_pid" 2> /dev/null || true
  ip netns del "$host" 2> /dev/null || true
  ip netns del "$unit" 2> /dev/null || true
}
trap cleanup EXIT
cleanup
ip netns add "$host"
ip netns add "$unit"
ip link add trv-a netns "$host" type veth peer name trv-b netns "$unit"
ip -n "$host" addr add 10.77.1.2/24 dev trv-a
ip -n "$unit" addr add 10.77.1.3/24 dev trv-b
for space in "$host" "$unit"; do ip -n "$space" link set lo up; done
ip -n "$host" link set trv-a up
ip -n "$unit" link set trv-b up

mkdir -p run
ip netns exec "$unit" build/tools/fake_unit/fake_unit --address 10.77.1.3 --id KM-RUN --inputs 1 --outputs 0 \
  --discovery 0.0.0.0 > run/unit.log 2>&1 &
unit_pid=$!

status=0
TREVANNA_CAPTURE_UNIT=KM-RUN ip netns exec "$host" ./scripts/run.sh "$@" || status=$?
exit "$status"
