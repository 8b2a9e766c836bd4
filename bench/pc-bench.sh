#!/bin/sh
# The embedded PC against DOSBox on a CPU-bound DOS program: the PC with the
# timer ticking at the default rate, the PC without ticks, and DOSBox
# (cycles=max, dynamic core) running the same executable. Writes the figures
# into bench/RESULTS.md under "## Embedded PC".
# Usage: bench/pc-bench.sh BUILD_DIR [PASSES]
set -e
build=$(cd "${1:-build}" && pwd)
passes=${2:-2000}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nasm -f bin -I "$top/bench/pc/" -DPASSES="$passes" -o "$work/SIEVE.EXE" "$top/bench/pc/sieve.asm"
# A program that ends at once, to measure DOSBox's own start and stop.
nasm -f bin -I "$top/bench/pc/" -DPASSES=1 -o "$work/EMPTY.EXE" "$top/bench/pc/sieve.asm"

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l; }

run_pc() {  # label, pcrun options
  label=$1; shift
  start=$(now)
  (cd "$work" && "$build/bin/pcrun" --stats "$@" SIEVE.EXE > "$work/pc.out" 2> "$work/pc.err")
  end=$(now)
  elapsed=$(seconds "$start" "$end")
  instructions=$(sed -n 's/^instructions: //p' "$work/pc.err")
  ticks=$(sed -n 's/^ticks: //p' "$work/pc.err")
  echo "$label $elapsed $instructions $ticks"
}

run_dosbox() {  # program
  conf="$work/conf"
  mkdir -p "$conf"
  printf '@echo off\r\n%s > OUT.TXT\r\nexit\r\n' "$1" > "$work/RUN.BAT"
  printf '[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n[autoexec]\nmount c "%s"\nc:\nRUN.BAT\n' "$work" > "$conf/dosbox.conf"
  start=$(now)
  (cd "$conf" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$conf" dosbox -conf "$conf/dosbox.conf" -noconsole -exit > /dev/null 2>&1)
  end=$(now)
  seconds "$start" "$end"
}

# Each run three times, the fastest counts: the machine is shared.
best() { printf '%s\n' "$@" | sort -g | head -1; }
set -- $(run_pc ticking); t1=$2; instructions=$3; tickCount=$4
set -- $(run_pc ticking); t2=$2
set -- $(run_pc ticking); t3=$2
ticking=$(best "$t1" "$t2" "$t3")
set -- $(run_pc silent --no-ticks); t1=$2
set -- $(run_pc silent --no-ticks); t2=$2
set -- $(run_pc silent --no-ticks); t3=$2
silent=$(best "$t1" "$t2" "$t3")
pcOut=$(tr -d '\r' < "$work/pc.out")
dosbox=$(best "$(run_dosbox SIEVE.EXE)" "$(run_dosbox SIEVE.EXE)" "$(run_dosbox SIEVE.EXE)")
dosOut=$(tr -d '\r' < "$work/OUT.TXT")
dosboxEmpty=$(best "$(run_dosbox EMPTY.EXE)" "$(run_dosbox EMPTY.EXE)")
[ "$pcOut" = "$dosOut" ] || { echo "pc-bench: the PC printed '$pcOut', DOSBox '$dosOut'" >&2; exit 1; }

mips() { echo "scale=0; $1 / $2 / 1000000" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
dosboxNet=$(echo "$dosbox - $dosboxEmpty" | bc -l)
tickCost=$(echo "scale=1; ($ticking - $silent) * 100 / $silent" | bc -l)

section="## Embedded PC

CPU-bound program: \`bench/pc/sieve.asm\` ($passes passes of the sieve of
Eratosthenes over 8190 flags with a procedure call per prime),
$instructions guest instructions. Machine: $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1).
Measured $(date -u +%Y-%m-%d) by \`bench/pc-bench.sh\`; wall times in seconds, the
fastest of three runs each (the machine is shared with other work).

| run | wall time | guest MIPS |
|---|---|---|
| PC, timer ticking every ~274,600 instructions ($tickCount ticks) | $(printf '%.2f' "$ticking") | $(mips "$instructions" "$ticking") |
| PC without ticks | $(printf '%.2f' "$silent") | $(mips "$instructions" "$silent") |
| DOSBox, cycles=max, dynamic core | $(printf '%.2f' "$dosbox") | |
| DOSBox, its own start and stop (a program that ends at once) | $(printf '%.2f' "$dosboxEmpty") | |

- Ticking PC against DOSBox: $(ratio "$dosbox" "$ticking")x faster in wall time
  ($(ratio "$dosboxNet" "$ticking")x against DOSBox less its start and stop).
- Cost of the ticks: $tickCost% against the PC without them.
"
results="$top/bench/RESULTS.md"
[ -f "$results" ] || printf '# Benchmark results\n\n' > "$results"
# Replace this script's own section, keep the others.
awk -v section="$section" '
  /^## Embedded PC$/ { skip = 1; print section; done = 1; next }
  /^## / && skip { skip = 0 }
  !skip { print }
  END { if (!done) print "\n" section }
' "$results" > "$work/RESULTS.md"
cp "$work/RESULTS.md" "$results"
printf '%s\n' "$section"
