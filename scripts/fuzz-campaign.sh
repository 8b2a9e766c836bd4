#!/bin/sh
# A long fuzzing run of one target, for the robustness figures: runs the
# target until it has executed RUNS inputs (or SECONDS have passed) on a copy
# of its seed corpus, and prints the executions, the time taken and the
# outcome. Usage: fuzz-campaign.sh BUILD_DIR TARGET RUNS [SECONDS]
set -e
build=$(cd "$1" && pwd)
target=$2
runs=$3
seconds=${4:-0}
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/fuzz-timeout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$top/tests/fuzz/corpus/$target" ]; then cp -r "$top/tests/fuzz/corpus/$target/." "$work/corpus/"; fi
start=$(date +%s)
set +e
"$build/fuzz/$target" -runs="$runs" -max_total_time="$seconds" -timeout="$(fuzz_timeout "$target")" -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts-$target-" "$work/corpus" > "$work/log" 2>&1
status=$?
set -e
end=$(date +%s)
executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "$target: $executed executions in $((end - start)) s, exit status $status"
if [ $status -ne 0 ]; then tail -40 "$work/log"; fi
exit $status
