#!/bin/sh
# The compiler launcher of the standalone check (alone_check.cmake): runs the syntax-only compile
# it is given and, when that passes, leaves the empty object file that the build tool waits for.
"$@" || exit
while [ $# -gt 1 ]; do
  if [ "$1" = -o ]; then
    : > "$2"
    exit 0
  fi
  shift
done
