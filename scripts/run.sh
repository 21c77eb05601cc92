#!/usr/bin/env bash
# Installs what is missing, builds the program (build dir "build", the optimised build the tests use) and runs it
# as a console program in its own application folder ./run, where it keeps its storage and,
# through the log settings written there on the first run, its debug log. Ctrl-C ends it.
# Further arguments go to the program after -runapp.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target trevanna

# The application folder is the folder that holds the executable.
app="$PWD/run"
mkdir -p "$app"
cp -f build/src/program/trevanna "$app/trevanna"
if [ ! -e "$app/trevanna.log_settings.json" ]; then
  escaped=$(printf '%s' "$app" | sed 's/\\/\\\\/g; s/"/\\"/g')
  printf '{"LogFolderPath": "%s"}\n' "$escaped" > "$app/trevanna.log_settings.json"
fi

cd "$app"
exec ./trevanna -runapp "$@"
