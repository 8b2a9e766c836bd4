#!/bin/sh
# The demo: the toolchain at work on the bundled example program.
# Usage: demo.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work="$build/demo"
rm -rf "$work"
"$here/build-example.sh" "$work" large
cd "$work"

echo "=== The example program: five modules assembled from 8086 code"
ls -l *.M2O *.BIN
echo
echo "=== Linking it: tarvik Hello /l"
"$build/bin/tarvik" Hello /l
echo
echo "=== Files written"
ls -l Hello.EXE Hello.DBG
echo
if command -v dosbox >/dev/null 2>&1; then
  echo "=== Running Hello.EXE in DOSBox"
  printf '@echo off\r\nHELLO > OUT.TXT\r\nexit\r\n' > RUN.BAT
  mkdir -p dosbox-home
  printf '[sdl]\noutput=surface\n[cpu]\ncore=auto\ncycles=max\n[autoexec]\nmount c "%s"\nc:\nRUN.BAT\n' "$work" > dosbox.conf
  HOME="$work/dosbox-home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    dosbox -conf dosbox.conf -noconsole -exit >/dev/null 2>&1 || true
  sed 's/\r$//' OUT.TXT
  rm -f RUN.BAT OUT.TXT dosbox.conf
  rm -rf dosbox-home
  echo
fi

for extra in "$here"/demo-*.sh; do
  [ -x "$extra" ] || continue
  echo "=== $(basename "$extra" .sh | sed 's/^demo-//')"
  "$extra" "$build" "$work"
  echo
done
