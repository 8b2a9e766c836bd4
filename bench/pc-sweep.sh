#!/bin/sh
# The embedded PC on C programs (tests/profiler/cprograms, built by bcc as
# .COM programs) at every load address in 256-byte steps through one 4 KB
# page: the size of the environment moves where DOS loads the program, and
# with it which of the program's data share a page with its code. Reports
# the PC's fastest and slowest load address against DOSBox (cycles=fixed
# 500000, dynamic core: its steady speed, taken as several runs in one
# DOSBox process less a process that runs none). Writes the figures into
# bench/RESULTS.md under "## Embedded PC: load addresses".
# Usage: bench/pc-sweep.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repeats=3  # runs per DOSBox process

. "$top/bench/lib.sh"

# Inputs, made once: a text of about 1 MB, a calculator session, a bc program.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "line %d: aaaaaaaaaabbbbbbbbbbbbbbbbbbbbcdefgh\r\n", i }' > "$work/BIG.TXT"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "a = %d*7 + (a %% 13)\r\nb = (a - 2) * (b %% 5 + 1)\r\n", i; printf "quit\r\n" }' > "$work/CALC.IN"
# A GNU bc program (LF line ends: bc takes a CR for a stray character).
printf '%s\n' 'define f(n) { if (n < 2) return (n); return (f(n-1) + f(n-2)); }' 'f(21)' \
  'scale=250' 'sqrt(2)' 'scale=0' 'define fact(n) { auto r; r = 1; while (n > 1) r *= n--; return (r); }' \
  'x = fact(400)' 'x % 1000007' 'quit' > "$work/BENCH.BC"

run_pc() {  # padding, program, arguments...; prints seconds
  pad=$(head -c "$1" /dev/zero | tr '\0' x)
  shift
  start=$(now)
  # The exit code is the program's own (Dhrystone's main returns none).
  if [ "$1" = CALC.COM ]; then
    (cd "$work" && env -i "PAD=$pad" "$build/bin/pcrun" "$@" < CALC.IN > /dev/null 2>&1) || :
  else
    (cd "$work" && env -i "PAD=$pad" "$build/bin/pcrun" "$@" > /dev/null 2>&1) || :
  fi
  end=$(now)
  seconds "$start" "$end"
}

run_dosbox() {  # times, command line; prints seconds
  conf="$work/conf"
  mkdir -p "$conf"
  printf '@echo off\r\n' > "$work/RUN.BAT"
  i=0
  while [ "$i" -lt "$1" ]; do printf '%s > OUT.TXT\r\n' "$2" >> "$work/RUN.BAT"; i=$((i + 1)); done
  printf 'exit\r\n' >> "$work/RUN.BAT"
  printf '[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=fixed 500000\n[autoexec]\nmount c "%s"\nc:\nRUN.BAT\n' "$work" > "$conf/dosbox.conf"
  start=$(now)
  (cd "$conf" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$conf" dosbox -conf "$conf/dosbox.conf" -noconsole -exit > /dev/null 2>&1)
  end=$(now)
  seconds "$start" "$end"
}

dosboxEmpty=$(best "$(run_dosbox 0 "")" "$(run_dosbox 0 "")")

cprograms="$top/tests/profiler/cprograms"
build_c() {  # name, bcc options, dosposix/ files to link, files built without -O; prints the DOS name
  program=$(echo "$1" | cut -c1-8 | tr a-z A-Z).COM
  posix=""
  for part in $3; do posix="$posix dosposix/$part.c"; done
  # From the sources' folder, so that the paths hold no blanks to split.
  if [ -d "$cprograms/$1" ]; then
    # A program of several files (cprograms/NAME/), file by file: bcc's
    # optimiser miscompiles some.
    rm -rf "$work/objects"
    mkdir "$work/objects"
    (
      cd "$cprograms"
      for file in "$1"/*.c $posix; do
        options=$2
        case " $4 " in *" $(basename "$file") "*) options=$(echo " $2 " | sed 's/ -O / /') ;; esac
        bcc -Md -c $options -I"$1" ${3:+-Idosposix/include} -o "$work/objects/$(basename "$file" .c).o" "$file"
      done
    )
    bcc -Md -o "$work/$program" "$work/objects/"*.o 2> /dev/null
  else
    (cd "$cprograms" && bcc -Md $2 ${3:+-Idosposix/include} -o "$work/$program" "$1.c" $posix)
  fi
  echo "$program"
}

# ncompress's switches for bcc's 64 KB data segment (see cprograms/README.md).
compress="-ansi -DAMIGA -DBITS=12 -DIBUFSIZ=1024 -DOBUFSIZ=1024"
# The packed text for the unpacking run, made by the same program.
compressPosix="stat perror signal"
(cd "$work" && "$build/bin/pcrun" "$(build_c compress42 "$compress" "$compressPosix")" -c BIG.TXT > BIG.Z)

rows=""
sweep() {  # name, description, bcc options, arguments (the DOS command line's), dosposix/ files, label, files built without -O
  program=$(build_c "$1" "$3" "$5" "$7")
  times=""
  for step in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
    # Three runs at each address, the fastest counts: the machine is shared.
    pad=$((step * 256))
    t=$(best "$(run_pc $pad "$program" $4)" "$(run_pc $pad "$program" $4)" "$(run_pc $pad "$program" $4)")
    times="$times $t"
  done
  fast=$(best $times)
  slow=$(worst $times)
  line="$program $4"
  [ "$1" = calc ] && line="$line < CALC.IN"
  dosbox=$(run_dosbox "$repeats" "$line")
  dosboxOne=$(awk -v a="$dosbox" -v e="$dosboxEmpty" -v n="$repeats" 'BEGIN { printf "%.3f", (a - e) / n }')
  rows="$rows| \`${6:-$1}\` | $2 | $fast | $slow | $(ratio "$slow" "$fast") | $dosboxOne | $(ratio "$dosboxOne" "$fast") | $(ratio "$dosboxOne" "$slow") |
"
}

sweep queens "N-queens, boards of 1 to 11 squares" "" "11"
sweep wc "word count of a 1 MB text" "" "BIG.TXT"
sweep rle "run-length packing of the first 8 KB of that text, unpacked and checked" "" "BIG.TXT BIG.RLE"
sweep calc "6000 lines of arithmetic from standard input" "" ""
sweep ex2 "tcc's number search" "-ansi" "952 25 50 75 100 3 6"
sweep compress42 "ncompress packing the 1 MB text (12-bit codes)" "$compress" "-c BIG.TXT" "$compressPosix" compress
sweep compress42 "ncompress unpacking it" "$compress" "-dc BIG.Z" "$compressPosix" uncompress
sweep dhry "Dhrystone 2.1, 32766 runs" "-ansi -DNOTIME" "" clock
sweep bc "GNU bc: Fibonacci by recursion, a square root to 250 places, 400!" "-O -ansi -Dconst= -DYY_BUF_SIZE=2048" "-q BENCH.BC" "signal getenv random snprintf getopt_long" "" scan.c

section="## Embedded PC: load addresses

Measured $(date -u +%Y-%m-%d) by \`bench/pc-sweep.sh\` on $(nproc --all) cores ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)).
Each program at 16 load addresses, 256 bytes apart (the environment's size
moves them), the fastest of three runs at each; wall times in seconds, the
PC's start included. DOSBox: cycles=fixed 500000, dynamic core, $repeats runs in
one process less a process that runs none ($(printf '%.2f' "$dosboxEmpty") s), per run.

| program | work | PC fastest | PC slowest | slowest / fastest | DOSBox | PC fastest vs DOSBox | PC slowest vs DOSBox |
|---|---|---|---|---|---|---|---|
$rows"
replace_section "$top/bench/RESULTS.md" "Embedded PC: load addresses" "$section" "$work/RESULTS.md"
printf '%s\n' "$section"
