#!/bin/sh
# pellund on a small OMF example: Hello and InOut in the working folder,
# Terminal and Strings in a library folder named by M2LIB.
# Usage: demo-pellund.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work="$build/demo-pellund"
rm -rf "$work"
"$here/omf/build.sh" "$work" Hello InOut
"$here/omf/build.sh" "$work/lib" Terminal Strings
cd "$work"

show() {
  echo "--- $1 (every line ends in CR LF):"
  sed 's/\r$//' "$1"
}

echo "\$ M2LIB=lib pellund Hello"
M2LIB=lib "$build/bin/pellund" Hello
show Hello.LNK
echo
echo "\$ M2LIB=lib pellund Hello /2"
M2LIB=lib "$build/bin/pellund" Hello /2
show Hello.LNK
