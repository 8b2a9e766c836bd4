#!/bin/sh
# Profiles the example program with halvex, the answers to its questions
# given on standard input, and shows the reports.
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
