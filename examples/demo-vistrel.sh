#!/bin/sh
# Turns a program's debug information file into its map with vistrel and
# shows the map. Usage: demo-vistrel.sh BUILD_DIR DBGFILE
# DBGFILE is the .DBG file the linker wrote (PROG.DBG or prog.dbg); vistrel
# is given its base name, in its own folder, as a user would run it.
set -e
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DBGFILE" >&2
  exit 2
fi
vistrel=$(cd "$1" && pwd)/bin/vistrel
dbg=$2
[ -f "$dbg" ] || { echo "$0: no such file: $dbg" >&2; exit 1; }
dir=$(dirname "$dbg")
file=$(basename "$dbg")
case $file in
  *.[dD][bB][gG]) base=${file%.*} ;;
  *) echo "$0: not a .DBG file: $dbg" >&2; exit 1 ;;
esac
cd "$dir"
echo "\$ vistrel $base"
"$vistrel" "$base"
# The map is BASE.MAP when one of that DOS name was there already, else base.map.
map=$(ls | grep -i -x -F "$base.map" | head -n 1)
echo
echo "--- $map (CR LF line ends shown as plain lines) ---"
tr -d '\r' < "$map"
