#!/bin/sh
# lumocfg with its Commands dialogue typed from a script: a handful of key
# sequences bound, Return for every other entry, then Quit and save.
# Usage: demo-lumocfg.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
work="$build/demo-lumocfg"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The 108 entries: a command's primary sequence, then its alternate.
esc=$(printf '\033')
entries() {
  i=0
  while [ $i -lt 108 ]; do
    case $i in
      0) printf '\023' ;;              # Cursor left: ^S
      1) printf '%s[D' "$esc" ;;       # its alternate: the Left key
      2) printf '\004' ;;              # Cursor right: ^D
      3) printf '%s[C' "$esc" ;;       # its alternate: the Right key
      10) printf '%s[1;5C' "$esc" ;;   # Next word: Ctrl-Right
      56) printf '%sOQ' "$esc" ;;      # Save file: F2
      84) printf '%sf' "$esc" ;;       # Search forward: Alt-F
      106) printf '\013\030' ;;        # Quit: ^K ^X
    esac
    printf '\r'
    i=$((i + 1))
  done
}
{ printf 'c\r'; entries; printf 'q\r'; } > keys

echo "\$ lumocfg < keys      (c, Return for LUMO.HLP, eight entries typed, the rest empty, q, Return for LUMO.CFG)"
"$build/bin/lumocfg" < keys > screen.txt
head -n 3 screen.txt
echo "..."
tail -n 4 screen.txt
echo
echo "--- the bound entries of LUMO.HLP (every line ends in CR LF):"
sed 's/\r$//' LUMO.HLP | grep -v ': $'
echo
echo "--- LUMO.CFG:"
od -A x -t x1 LUMO.CFG
