#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a bounded time on a copy of
# its seed corpus. Usage: run-fuzzers.sh BUILD_DIR SECONDS
set -e
build=$(cd "$1" && pwd)
seconds=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/fuzz-timeout.sh"
status=0
for fuzzer in "$build"/fuzz/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  if [ -d "$top/tests/fuzz/corpus/$name" ]; then cp -r "$top/tests/fuzz/corpus/$name/." "$work/"; fi
  echo "fuzz: $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout="$(fuzz_timeout "$name")" -rss_limit_mb=2048 \
      -artifact_prefix="$build/fuzz-artifacts-$name-" "$work" > "$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -50 "$build/fuzz-$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units' "$build/fuzz-$name.log" || true
  fi
  rm -rf "$work"
done
exit $status
