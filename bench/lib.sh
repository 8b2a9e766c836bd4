# Sourced by the benchmark scripts of the embedded PC: timing arithmetic and
# the replacing of one section of bench/RESULTS.md.
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
worst() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# replace_section RESULTS HEADING TEXT SCRATCH: TEXT (which starts with the
# heading line "## HEADING") takes the place of that section of RESULTS, or
# is added at its end; the other sections stay. SCRATCH is a file to build in.
replace_section() {
  [ -f "$1" ] || printf '# Benchmark results\n\n' > "$1"
  awk -v heading="## $2" -v section="$3" '
    $0 == heading { skip = 1; print section; done = 1; next }
    /^## / && skip { skip = 0 }
    !skip { print }
    END { if (!done) print "\n" section }
  ' "$1" > "$4"
  cp "$4" "$1"
}
