#!/bin/sh
# Compiles the demo node's nodelist into DIR/QNL_DAT.BBS with the built compiler.
#
#     demo/nodelist/build.sh DIR [BUILD_DIR]
#
# BUILD_DIR is the CMake build directory holding tarvelin-nlc (default: build at the top of
# the source tree).
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DIR [BUILD_DIR]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build}
nlc=$build/tarvelin-nlc
if [ ! -x "$nlc" ]; then
  echo "$0: $nlc not found; build the project first (cmake --build build)" >&2
  exit 1
fi
mkdir -p "$1"
exec "$nlc" -o "$1" "$here/NODELIST.001"
