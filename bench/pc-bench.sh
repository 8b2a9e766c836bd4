#!/bin/sh
# The embedded PC against DOSBox on a CPU-bound DOS program: the PC with the
# timer ticking at the default rate, the PC without ticks, the ticking PC
# with its screen shown on a terminal (a pseudo-terminal of script), and DOSBox
# (cycles=max, dynamic core) running the same executable. Writes the figures
# into bench/RESULTS.md under "## Embedded PC"; then bench/pc-sweep.sh.
# Usage: bench/pc-bench.sh BUILD_DIR [PASSES]
set -e
build=$(cd "${1:-build}" && pwd)
passes=${2:-2000}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$top/bench/lib.sh"
mips() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%d", n / t / 1000000 }'; }

run_pc() {  # pcrun options; prints: seconds instructions ticks
  start=$(now)
  (cd "$work" && "$build/bin/pcrun" --stats "$@" BENCH.EXE > "$work/pc.out" 2> "$work/pc.err")
  end=$(now)
  echo "$(seconds "$start" "$end") $(sed -n 's/^instructions: //p' "$work/pc.err") $(sed -n 's/^ticks: //p' "$work/pc.err")"
}

run_pc_terminal() {  # pcrun with its standard output on a terminal: the screen shown; prints seconds
  start=$(now)
  (cd "$work" && script -qec "'$build/bin/pcrun' BENCH.EXE" /dev/null > /dev/null 2>&1)
  end=$(now)
  seconds "$start" "$end"
}

run_dosbox() {  # program; prints seconds
  conf="$work/conf"
  mkdir -p "$conf"
  printf '@echo off\r\n%s > OUT.TXT\r\nexit\r\n' "$1" > "$work/RUN.BAT"
  printf '[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n[autoexec]\nmount c "%s"\nc:\nRUN.BAT\n' "$work" > "$conf/dosbox.conf"
  start=$(now)
  (cd "$conf" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$conf" dosbox -conf "$conf/dosbox.conf" -noconsole -exit > /dev/null 2>&1)
  end=$(now)
  seconds "$start" "$end"
}

# A program that ends at once, to measure DOSBox's own start and stop.
nasm -f bin -I "$top/bench/pc/" -DPASSES=1 -o "$work/EMPTY.EXE" "$top/bench/pc/registers.asm"
dosboxEmpty=$(best "$(run_dosbox EMPTY.EXE)" "$(run_dosbox EMPTY.EXE)")

measure() {  # name, description, source, nasm options; appends its table rows and findings
  nasm -f bin -I "$top/bench/pc/" -DPASSES="$passes" $4 -o "$work/BENCH.EXE" "$top/bench/pc/$3.asm"
  # Each run three times, the fastest counts: the machine is shared.
  set -- "$1" "$2" $(run_pc); t1=$3; instructions=$4; tickCount=$5
  set -- "$1" "$2" $(run_pc); t2=$3
  set -- "$1" "$2" $(run_pc); t3=$3
  ticking=$(best "$t1" "$t2" "$t3")
  set -- "$1" "$2" $(run_pc --no-ticks); t1=$3
  set -- "$1" "$2" $(run_pc --no-ticks); t2=$3
  set -- "$1" "$2" $(run_pc --no-ticks); t3=$3
  silent=$(best "$t1" "$t2" "$t3")
  shown=$(best "$(run_pc_terminal)" "$(run_pc_terminal)" "$(run_pc_terminal)")
  pcOut=$(tr -d '\r' < "$work/pc.out")
  dosbox=$(best "$(run_dosbox BENCH.EXE)" "$(run_dosbox BENCH.EXE)" "$(run_dosbox BENCH.EXE)")
  dosOut=$(tr -d '\r' < "$work/OUT.TXT")
  [ "$pcOut" = "$dosOut" ] || { echo "pc-bench: $1: the PC printed '$pcOut', DOSBox '$dosOut'" >&2; exit 1; }
  dosboxNet=$(seconds "$dosboxEmpty" "$dosbox")
  tickCost=$(awk -v a="$ticking" -v b="$silent" 'BEGIN { printf "%.1f", (a - b) * 100 / b }')
  screenCost=$(awk -v a="$shown" -v b="$ticking" 'BEGIN { printf "%.1f", (a - b) * 100 / b }')
  rows="$rows| \`$1\`: $2, $instructions instructions | PC, ticking ($tickCount ticks) | $(printf '%.2f' "$ticking") | $(mips "$instructions" "$ticking") |
| | PC without ticks | $(printf '%.2f' "$silent") | $(mips "$instructions" "$silent") |
| | PC, ticking, its screen shown on a terminal | $(printf '%.2f' "$shown") | $(mips "$instructions" "$shown") |
| | DOSBox, cycles=max, dynamic core | $(printf '%.2f' "$dosbox") | |
"
  findings="$findings- \`$1\`: the ticking PC is $(ratio "$dosbox" "$ticking")x as fast as DOSBox in wall time ($(ratio "$dosboxNet" "$ticking")x
  against DOSBox less its start and stop); the ticks cost $tickCost% against the PC without them; showing
  the screen on a terminal (through \`script\`) costs $screenCost% against output to a file.
"
}

rows=""
findings=""
measure sieve "$passes passes of the sieve of Eratosthenes over 8190 flags, a procedure call per prime" sieve ""
measure registers "$passes x 25000 rounds of register arithmetic, no memory writes, the rounds counted by LOOP" registers ""
measure registers-dec "the same rounds counted by DEC CX and JNZ" registers "-DDEC_JNZ"
measure dec-jnz "$passes x 25000 rounds of DEC CX and JNZ alone, a block of two instructions" registers "-DDEC_JNZ -DBARE"
measure stores-beside-code "$passes x 25000 word stores to a variable in the code's 4 KB page, a loop of three instructions" stores ""
measure stores-apart "the same stores to a variable 8 KB away, in a page that never holds code" stores "-DAPART"

section="## Embedded PC

Measured $(date -u +%Y-%m-%d) by \`bench/pc-bench.sh\` on $(nproc --all) cores$([ "$(nproc)" -lt "$(nproc --all)" ] && echo ", the run confined to $(nproc)") ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)).
Wall times in seconds, the fastest of three runs each (the machine is shared
with other work). DOSBox's own start and stop (a program that ends at once)
takes $(printf '%.2f' "$dosboxEmpty") s.

| program | run | wall time | guest MIPS |
|---|---|---|---|
$rows
$findings"
replace_section "$top/bench/RESULTS.md" "Embedded PC" "$section" "$work/RESULTS.md"
printf '%s\n' "$section"

# The C programs at every load address through one page.
"$top/bench/pc-sweep.sh" "$build"
