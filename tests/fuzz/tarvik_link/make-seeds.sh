#!/bin/sh
# Writes the seed corpus of the tarvik_link fuzz target: the modules in seeds/
# assembled in each memory model, joined with the marker FF FE FD behind an
# options byte.
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
out="$top/tests/fuzz/corpus/tarvik_link"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
nasm -f bin -o "$tmp/M2PROCS.BIN" "$top/examples/program/M2PROCS.asm"
for model in M2O_LARGE M2O_MEDIUM M2O_SMALL; do
  for m in Main System A B; do
    nasm -f bin -DMODEL=$model -I "$top/examples/include/" -o "$tmp/$m.M2O" "$here/seeds/$m.asm"
  done
  for options in 0 1 2 5 6 8; do
    {
      printf "\\$(printf %03o "$options")"
      cat "$tmp/Main.M2O"; printf '\377\376\375'
      cat "$tmp/System.M2O"; printf '\377\376\375'
      cat "$tmp/A.M2O"; printf '\377\376\375'
      cat "$tmp/B.M2O"; printf '\377\376\375'
      cat "$tmp/M2PROCS.BIN"
    } > "$out/seed-$model-$options"
  done
done
