#!/bin/sh
# Assembles the example program's modules with nasm into object modules
# (.M2O) and the run-time image M2PROCS.BIN, and puts the Modula-2 sources
# that the code stands for (.MOD) beside them.
# Usage: build-example.sh OUTPUT_DIR [large|medium|small]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$1
case "${2:-large}" in
  large) model=M2O_LARGE ;;
  medium) model=M2O_MEDIUM ;;
  small) model=M2O_SMALL ;;
  *) echo "unknown memory model: $2" >&2; exit 2 ;;
esac
mkdir -p "$out"
for module in System Terminal Maths Hello; do
  nasm -f bin -DMODEL=$model -I "$here/include/" -o "$out/$module.M2O" "$here/program/$module.asm"
done
nasm -f bin -o "$out/M2PROCS.BIN" "$here/program/M2PROCS.asm"
cp "$here"/program/*.MOD "$out/"
