#!/bin/sh
# The demo: runs the toolchain on the bundled example program.
set -e
build=${1:-build}
echo "Programs built in $build/bin:"
ls "$build/bin"
