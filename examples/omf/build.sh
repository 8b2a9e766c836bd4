#!/bin/sh
# Builds the example's object files: nasm writes each module as an OMF object
# file, and the import comments listed on the module's ";; imports:" line are
# put in just before its MODEND record.
# Usage: build.sh OUTPUT_DIR MODULE...   (writes OUTPUT_DIR/MODULE.OBJ)
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Offset of the MODEND record (8AH), found by walking the records.
modend_offset() {
  od -An -tu1 -v "$1" | awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      p = 0
      while (p + 3 <= n) {
        if (b[p] == 138) { print p; exit 0 }
        p += 3 + b[p + 1] + 256 * b[p + 2]
      }
      exit 1
    }'
}

for module in "$@"; do
  # Given the source's name alone, nasm writes that name into the header
  # record, so the objects are the same wherever the example is built.
  (cd "$here" && nasm -f obj -o "$tmp/$module.obj" "$module.asm")
  at=$(modend_offset "$tmp/$module.obj") || { echo "$module: no MODEND record" >&2; exit 1; }
  head -c "$at" "$tmp/$module.obj" > "$tmp/$module.new"
  for import in $(sed -n 's/^;; imports://p' "$here/$module.asm"); do
    nasm -f bin -DNAME="'$import'" -o "$tmp/comment.bin" "$here/importcomment.asm"
    cat "$tmp/comment.bin" >> "$tmp/$module.new"
  done
  tail -c +"$((at + 1))" "$tmp/$module.obj" >> "$tmp/$module.new"
  mv "$tmp/$module.new" "$out/$module.OBJ"
done
