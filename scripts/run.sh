#!/usr/bin/env bash
# Installs what is missing, builds the program (build dir "build", the optimised build the tests use) and runs it
# as a console program in its own application folder ./run, where it keeps its storage and,
# through the log settings written there on the first run, its debug log. Beside it the fake
# servers A and B play the redundant pair on the program's default addresses (127.0.0.1 and
# 127.0.0.3, port 15352, TLS with a fresh test CA written to run/certs/json/ca.pem), answer each
# login to A with "server_mode" and "connect" (B stays standby), and print every message they receive. Ctrl-C ends
# both. Further arguments go to the program after -runapp.
#
# Audio: every run writes records into run/storage that put the ingest on the emulation
# devices ("Sinus", a 1 kHz tone, for capture; "Null" for playback) and log what it plays as
# PCM WAV files under run/audio-logs; the log settings switch on the receive side's ratio
# trace and state lines ("*.Receiver.Trace", "*.Receiver.Log"). The active server takes the tone and streams a 440 Hz tone back at
# +100 ppm; each server prints its RTP packets per second and, at Ctrl-C, writes what it heard to
# run/servers/server-A.wav and server-A.json (B likewise). scripts/plot-stretch.sh on the debug
# log then draws the playback buffer's fill settling.
#
# The fake servers' senders ask for real-time priority, as the program's audio threads do (where
# the system grants it). Settings for a measured run (bench/drift/drift-run.sh):
#   TREVANNA_RUN_FOLDER   the application folder (default ./run)
#   TREVANNA_SERVER_PPM   the servers' clock against this machine's (default 100)
#   TREVANNA_RUN_SECONDS  end the program with Ctrl-C's signal after so many seconds
#   TREVANNA_STREAMING_PROTOCOL  what "connect" offers as "streaming-protocol" (RtpOverTcp: the
#                         RTP streams travel over A's TLS control link; default: the servers' own)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target trevanna fake_servers

# The application folder is the folder that holds the executable.
app=$(realpath -m "${TREVANNA_RUN_FOLDER:-run}")
mkdir -p "$app"
cp -f build/src/program/trevanna "$app/trevanna"
escaped=$(printf '%s' "$app" | sed 's/\\/\\\\/g; s/"/\\"/g')
if [ ! -e "$app/trevanna.log_settings.json" ]; then
  printf '{"LogFolderPath": "%s", "LogStates": [{"*.Receiver.Trace": true}, {"*.Receiver.Log": true}]}\n' "$escaped" > "$app/trevanna.log_settings.json"
fi

# The audio set-up, written into the storage while the program is not running: the audio
# controller takes its devices and log switches once, at start, before a storage edit would be
# applied.
# TREVANNA_CAPTURE_UNIT names a network audio unit to capture from instead (scripts/run-unit.sh).
mkdir -p "$app/storage" "$app/audio-logs"
capture='{"Name": "Sinus", "Type": "Capture", "DriverType": "Emulation"}'
if [ -n "${TREVANNA_CAPTURE_UNIT:-}" ]; then
  capture=$(printf '{"Name": "%s", "Type": "Capture", "DriverType": "Kestrune"}' "$TREVANNA_CAPTURE_UNIT")
fi
printf '{"key": "IngestUserPreferences", "type": "IngestUserPreferences", "value": {
  "InputAudioDevice": %s,
  "OutputAudioDevice": {"Name": "Null", "Type": "Playback", "DriverType": "Emulation"}}}\n' "$capture" \
  > "$app/storage/IngestUserPreferences-IngestUserPreferences.json"
printf '{"key": "IngestDebugData", "type": "IngestDebugData", "value": {"LoopBackAudio": false,
  "LogAudioInput": false, "LogAudioOutput": true, "AudioLogPath": "%s/audio-logs", "AudioLogCodec": "PCM16Fixed"}}\n' \
  "$escaped" > "$app/storage/IngestDebugData-IngestDebugData.json"

# The servers print their lines through a pipe; the program starts once they listen (their
# "CA:" line comes after every address is bound).
fifo=$(mktemp -u)
mkfifo "$fifo"
# A answers the login with "server_mode" and "connect" and so becomes the active server; B stays
# standby.
build/tools/fake_servers/fake_servers --script-json '{"on": [{"msg": "login", "server": "A", "do": ["server_mode", "connect"]}]}' \
  --app-folder "$app" --out "$app/servers" --ppm "${TREVANNA_SERVER_PPM:-100}" --rt-priority 50 \
  ${TREVANNA_STREAMING_PROTOCOL:+--offer "streaming-protocol=$TREVANNA_STREAMING_PROTOCOL"} > "$fifo" &
servers=$!
# At the end the servers write their WAV files and verdicts; wait for them.
trap 'kill "$servers" 2> /dev/null && wait "$servers" 2> /dev/null || true; rm -f "$fifo"' EXIT
exec 3< "$fifo"
while IFS= read -r line <&3; do
  printf '%s\n' "$line"
  case "$line" in CA:*) break ;; esac
done
if ! kill -0 "$servers" 2> /dev/null; then
  echo "run.sh: the fake servers did not start" >&2
  exit 1
fi
cat <&3 &

cd "$app"
status=0
if [ -n "${TREVANNA_RUN_SECONDS:-}" ]; then
  # The program's own exit status: 0 after the signal, as after Ctrl-C.
  timeout --foreground --preserve-status -s INT "$TREVANNA_RUN_SECONDS" ./trevanna -runapp "$@" || status=$?
else
  ./trevanna -runapp "$@" || status=$?
fi
exit "$status"
