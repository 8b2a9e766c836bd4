#!/bin/sh
# Turns a program's debug information file into its map with vistrel and
# shows the map. Usage: demo-vistrel.sh BUILD_DIR DBGFILE|FOLDER
# DBGFILE is the .DBG file the linker wrote (PROG.DBG or prog.dbg); given a
# folder, the first .DBG file in it is taken. vistrel is given the base
# name, in the file's own folder, as a user would run it.
set -e
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DBGFILE|FOLDER" >&2
  exit 2
fi
vistrel=$(cd "$1" && pwd)/bin/vistrel
dbg=$2
if [ -d "$dbg" ]; then
  found=$(ls "$dbg" | grep -i '\.dbg$' | head -n 1)
  [ -n "$found" ] || { echo "$0: no .DBG file in $dbg" >&2; exit 1; }
  dbg="$dbg/$found"
fi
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
echo "--- $map (every line ends in CR LF):"
sed 's/\r$//' "$map"
