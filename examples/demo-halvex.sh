#!/bin/sh
# Profiles the example program with halvex, the answers to its questions
# given on standard input, and shows the reports; then the whole run's
# profile (HALVEX_CALLGRIND) as callgrind_annotate shows it.
# Usage: demo-halvex.sh BUILD_DIR FOLDER
# FOLDER holds the example program linked by "tarvik Hello /l" (Hello.EXE and
# Hello.DBG, large model). HALVEX_TICK is set low so that this short program
# is sampled often; the default stands for a PC of about 5 MIPS.
set -e
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR FOLDER" >&2
  exit 2
fi
halvex=$(cd "$1" && pwd)/bin/halvex
cd "$2"
[ -f Hello.EXE ] && [ -f Hello.DBG ] || { echo "$0: no Hello.EXE and Hello.DBG in $2" >&2; exit 1; }
export HALVEX_TICK=150

echo "\$ HALVEX_TICK=$HALVEX_TICK halvex Hello      (answers: a, then Esc for the screen)"
printf 'a\033' | "$halvex" Hello
echo
echo "\$ HALVEX_TICK=$HALVEX_TICK halvex Hello      (answers: m, Terminal, then the file STATS.TXT)"
printf 'mTerminal\rSTATS.TXT\r' | "$halvex" Hello
echo
echo "--- STATS.TXT (every line ends in CR LF):"
sed 's/\r$//' STATS.TXT
echo
echo "\$ HALVEX_TICK=$HALVEX_TICK HALVEX_CALLGRIND=Hello.cg halvex Hello      (answers: a, then Esc)"
printf 'a\033' | HALVEX_CALLGRIND=Hello.cg "$halvex" Hello >/dev/null
echo "(the report as above; the whole run's profile is in Hello.cg, the sources Hello.MOD, ... beside it)"
if command -v callgrind_annotate >/dev/null 2>&1; then
  echo
  echo "\$ callgrind_annotate --inclusive=yes --tree=caller Hello.cg"
  callgrind_annotate --inclusive=yes --tree=caller --auto=no Hello.cg
  echo "\$ callgrind_annotate --auto=yes Hello.cg"
  callgrind_annotate --auto=yes Hello.cg
else
  echo "(callgrind_annotate, part of valgrind, is not installed: no view of Hello.cg)"
fi
