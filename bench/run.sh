#!/bin/sh
# make bench: links generated programs of several sizes with every option
# set, measures the I/O floor and a peer linker in the same run, and writes
# the figures to bench/RESULTS.md.
# Usage: bench/run.sh BUILD_DIR [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-15}
top=$(cd "$(dirname "$0")/.." && pwd)
work="$build/bench-work"
results="$top/bench/RESULTS.md"
tarvik="$build/bin/tarvik"
gen="$build/bench/m2gen"
timer="$build/bench/m2bench-time"
copy="$build/bench/m2bench-copy"
heap="$build/bench/libm2heappeak.so"
rm -rf "$work"
mkdir -p "$work"

table="$work/linker-table.md"
memory="$work/memory-table.md"
: > "$table"
: > "$memory"
printf '| program | modules | procedures | fixups | input | image | case | median ms | ratio to floor | median CPU ms | CPU ratio | peak heap | max RSS | Memory left |\n' >> "$table"
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n' >> "$table"

median_of() { grep "^$1 " "$2" | awk '{print $2}'; }
cpu_of() { grep "^$1 " "$2" | awk '{print $5}'; }
rss_of() { grep "^$1 " "$2" | awk '{print $4}'; }

for size in quarter:64 half:127 full:255; do
  name=${size%%:*}
  modules=${size##*:}
  dir="$work/$name"
  mkdir -p "$dir"
  set -- $("$gen" "$dir" "$modules")
  procs=$3
  fixups=$5
  cd "$dir"
  inputs=$(ls *.M2O)
  input_bytes=$(cat $inputs | wc -c)
  "$tarvik" Main > "$work/$name-plain.txt"
  exe=$(wc -c < Main.EXE)
  dbg=$(wc -c < Main.DBG)
  image=$(( exe - $(od -An -tu2 -j8 -N2 Main.EXE) * 16 ))
  echo "bench: $name program: $modules modules, $procs procedures, $fixups fixups, $input_bytes bytes in, image $image bytes"
  # The full program's batch also links the half-size one, so that the
  # growth from one to the other is timed in the same runs.
  half=
  [ "$name" = full ] && half="half-none @$work/half $tarvik Main :: half-o @$work/half $tarvik Main /o ::"
  "$timer" "$runs" \
    floor "$copy" "$dir/floor.EXE" "$exe" "$dir/floor.DBG" "$dbg" $inputs :: \
    $half \
    none "$tarvik" Main :: \
    o "$tarvik" Main /o :: \
    swap "$tarvik" Main /swap :: \
    o-swap "$tarvik" Main /o /swap > "$work/$name-times.txt"
  cat "$work/$name-times.txt"
  floor=$(median_of floor "$work/$name-times.txt")
  floor_cpu=$(cpu_of floor "$work/$name-times.txt")
  for case in none o swap o-swap; do
    case $case in
      none) options="" ;;
      o) options="/o" ;;
      swap) options="/swap" ;;
      o-swap) options="/o /swap" ;;
    esac
    M2HEAP_OUT="$work/heap.txt" LD_PRELOAD="$heap" "$tarvik" Main $options > "$work/$name-$case.txt"
    peak=$(cat "$work/heap.txt")
    left=$(grep 'Memory left:' "$work/$name-$case.txt" | sed 's/Memory left: //')
    ms=$(median_of "$case" "$work/$name-times.txt")
    ratio=$(awk -v a="$ms" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
    cpu=$(cpu_of "$case" "$work/$name-times.txt")
    cpu_ratio=$(awk -v a="$cpu" -v b="$floor_cpu" 'BEGIN { printf "%.2f", a / b }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s KB | %s KB | %s |\n' "$name" "$modules" "$procs" \
      "$fixups" "$input_bytes" "$image" "${options:-(none)}" "$ms" "$ratio" "$cpu" "$cpu_ratio" "$(( peak / 1024 ))" \
      "$(rss_of "$case" "$work/$name-times.txt")" "$left" >> "$table"
    echo "$name $case $input_bytes $peak $image" >> "$work/memory.txt"
  done
  printf '| %s | | | | | | floor (copy) | %s | 1.00 | %s | 1.00 | | %s KB | |\n' "$name" "$floor" "$floor_cpu" \
    "$(rss_of floor "$work/$name-times.txt")" >> "$table"
  eval "procs_$name=$procs"
  eval "fixups_$name=$fixups"
  eval "none_$name=$(median_of none "$work/$name-times.txt")"
  eval "o_$name=$(median_of o "$work/$name-times.txt")"
  eval "nonecpu_$name=$(cpu_of none "$work/$name-times.txt")"
  eval "ocpu_$name=$(cpu_of o "$work/$name-times.txt")"
  code=0
  for size in $(awk '$3 == "C" { print $2 }' "$work/$name-plain.txt"); do code=$(( code + 0x$size )); done
  eval "code_$name=$code"
done

# Memory with the swap file on a program whose code outweighs its tables:
# 255 modules of 20 procedures with 160 bytes of plain code each.
heavy="$work/codeheavy"
mkdir -p "$heavy"
set -- $("$gen" "$heavy" 255 20 1 160)
heavy_procs=$3
heavy_fixups=$5
(cd "$heavy" && "$tarvik" Main > "$work/codeheavy.txt")
heavy_code=0
for size in $(awk '$3 == "C" { print $2 }' "$work/codeheavy.txt"); do heavy_code=$(( heavy_code + 0x$size )); done
(cd "$heavy" && M2HEAP_OUT="$work/heap.txt" LD_PRELOAD="$heap" "$tarvik" Main > /dev/null)
heavy_plain=$(cat "$work/heap.txt")
(cd "$heavy" && M2HEAP_OUT="$work/heap.txt" LD_PRELOAD="$heap" "$tarvik" Main /swap > /dev/null)
heavy_swap=$(cat "$work/heap.txt")
full_swap=$(awk '$1 == "full" && $2 == "swap" { print $4 }' "$work/memory.txt")
full_plain=$(awk '$1 == "full" && $2 == "none" { print $4 }' "$work/memory.txt")
full_opt=$(awk '$1 == "full" && $2 == "o" { print $4 }' "$work/memory.txt")
full_oswap=$(awk '$1 == "full" && $2 == "o-swap" { print $4 }' "$work/memory.txt")
full_input=$(awk '$1 == "full" && $2 == "none" { print $3 }' "$work/memory.txt")

full_times="$work/full-times.txt"
growth_none=$(awk -v a="$none_full" -v b="$(median_of half-none "$full_times")" 'BEGIN { printf "%.2f", a / b }')
growth_o=$(awk -v a="$o_full" -v b="$(median_of half-o "$full_times")" 'BEGIN { printf "%.2f", a / b }')
growth_none_cpu=$(awk -v a="$nonecpu_full" -v b="$(cpu_of half-none "$full_times")" 'BEGIN { printf "%.2f", a / b }')
growth_o_cpu=$(awk -v a="$ocpu_full" -v b="$(cpu_of half-o "$full_times")" 'BEGIN { printf "%.2f", a / b }')

# The peer: ld86 from bin86 on the same program written for as86. A 16-bit
# ld86 holds at most 64 KB of text, so the program is the largest it links.
peer_modules=18
peer="$work/peer"
mkdir -p "$peer/as86" "$peer/m2o"
"$gen" --as86 "$peer/as86" $peer_modules
"$gen" "$peer/m2o" $peer_modules
for s in "$peer"/as86/*.s; do as86 -0 -u -o "${s%.s}.o" "$s" > /dev/null; done
objects="$peer/as86/Main.o $peer/as86/System.o $(ls "$peer"/as86/Mod*.o)"
"$timer" "$runs" \
  tarvik "@$peer/m2o" "$tarvik" Main :: \
  ld86 "@$peer/as86" ld86 -0 -s -o prog $objects > "$work/peer-times.txt"
cat "$work/peer-times.txt"
peer_tarvik=$(median_of tarvik "$work/peer-times.txt")
peer_ld86=$(median_of ld86 "$work/peer-times.txt")
peer_tarvik_cpu=$(cpu_of tarvik "$work/peer-times.txt")
peer_ld86_cpu=$(cpu_of ld86 "$work/peer-times.txt")
peer_ratio=$(awk -v a="$peer_ld86" -v b="$peer_tarvik" 'BEGIN { printf "%.2f", a / b }')
peer_text=$(wc -c < "$peer/as86/prog")

machine=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)
cores="$(nproc --all) cores"
# A run confined to fewer processors (taskset) says so.
[ "$(nproc)" -lt "$(nproc --all)" ] && cores="$cores, the run confined to $(nproc)"
mem=$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
kernel=$(uname -r)
load=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# Benchmark results"
  echo
  echo "Taken by \`make bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'): $machine, $cores, $mem, Linux $kernel"
  echo "(load average at the end of the run: $load). Medians of $runs runs, each case run round-robin with the"
  echo "others after one warm-up run; the files are in the page cache."
  echo
  echo "## tarvik on generated programs"
  echo
  echo "\`bench/generator.cpp\` writes a program of N modules (Main, System and Mod003 ...), each with"
  echo "200 procedures (half of them reachable from the module body, the other half a chain that"
  echo "\"/O\" removes), near calls, far calls, data relocs, data fixes, procedure pointers and near"
  echo "procedure pointers, and line-number records. The floor is \`m2bench-copy\`: one process that"
  echo "does what \`cat\` of the inputs into the outputs does, reading every input file through one"
  echo "128 KB buffer and writing what it reads into files of the sizes of the executable and the"
  echo "debug file (which are there from the run before, as the linker's are)."
  echo "Peak heap is the most the linker held on its heap at once (\`bench/heappeak.c\`), max RSS the"
  echo "kernel's figure for the whole process."
  echo
  cat "$table"
  echo
  echo "## Memory"
  echo
  echo "Peak heap of the full program against its input files ($full_input bytes): $(( full_plain / 1024 )) KB without"
  echo "options ($(awk -v a="$full_plain" -v b="$full_input" 'BEGIN { printf "%.2f", a / b }') times the input), $(( full_opt / 1024 )) KB with \"/O\" ($(awk -v a="$full_opt" -v b="$full_input" 'BEGIN { printf "%.2f", a / b }') times)."
  echo
  echo "With \"/SWAP\" neither the code nor the tables are held in memory: one module's code at a time"
  echo "sits in the 65532-byte swap buffer, and one module's procedures, names, line numbers and fix"
  echo "lists at a time come in from the table store, two files without a name next to the swap file,"
  echo "read and written through a 64 KB window each; the swap file is read and written through a"
  echo "32 KB cache. What stays in memory is the module records, the"
  echo "offset of each procedure number (for the fixups of other modules) and the data segments."
  echo "On the full program, whose code is $code_full bytes ($procs_full procedures and $fixups_full fixups,"
  echo "one fixup per $(( code_full / fixups_full )) bytes of code), the peak heap with \"/SWAP\" is $(( full_swap / 1024 )) KB"
  echo "($(awk -v a="$full_swap" -v b="$code_full" 'BEGIN { printf "%.0f", a * 100 / b }')% of the code size), against $(( full_plain / 1024 )) KB without it. With \"/O /SWAP\" the peak is"
  echo "$(( full_oswap / 1024 )) KB ($(awk -v a="$full_oswap" -v b="$code_full" 'BEGIN { printf "%.0f", a * 100 / b }')% of the code size): the references that \"/O\" prunes (one per call and"
  echo "procedure pointer, after repeats within a module) wait in a third such file, and what stays"
  echo "in memory for the pruning is a two-byte count of the references that name each procedure"
  echo "number. On a program whose code outweighs its tables"
  echo "($heavy_procs procedures of about 180 bytes, $heavy_fixups fixups, $heavy_code bytes of code), the peak heap is"
  echo "$(( heavy_plain / 1024 )) KB without \"/SWAP\" and $(( heavy_swap / 1024 )) KB with it"
  echo "($(awk -v a="$heavy_swap" -v b="$heavy_code" 'BEGIN { printf "%.0f", a * 100 / b }')% of the code size)."
  echo
  echo "Growth from the half-size program (127 modules) to the full one (255), both linked in the"
  echo "full program's runs: $growth_none without options, $growth_o with \"/O\" (wall time); $growth_none_cpu and"
  echo "$growth_o_cpu in CPU time."
  echo
  echo "## The peer: ld86 (bin86)"
  echo
  echo "The same generator writes the program as as86 sources: the same modules, procedures, calls,"
  echo "data words and bytes of code. The 16-bit ld86 links at most 64 KB of text, so the comparison"
  echo "uses the largest such program: $peer_modules modules ($peer_text bytes linked by ld86)."
  echo
  echo "| linker | median ms | median CPU ms |"
  echo "|---|---|---|"
  echo "| tarvik | $peer_tarvik | $peer_tarvik_cpu |"
  echo "| ld86 -0 | $peer_ld86 | $peer_ld86_cpu |"
  echo
  echo "ld86 takes $peer_ratio times as long as tarvik."
} > "$results.new"

# Keep the written reading of the figures and the sections that other
# benchmarks write (from the first of them on).
if [ -f "$results" ]; then
  awk '/^## (tarvik: what the figures show|Embedded PC)/ { keep = 1 } keep' "$results" > "$work/others.md"
  if [ -s "$work/others.md" ]; then
    echo >> "$results.new"
    cat "$work/others.md" >> "$results.new"
  fi
fi
mv "$results.new" "$results"
echo "bench: linker results written to $results"
if [ -x "$top/bench/pc-bench.sh" ]; then
  "$top/bench/pc-bench.sh" "$build" > /dev/null
  echo "bench: embedded PC results written to $results"
fi
