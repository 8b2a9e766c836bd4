#!/bin/sh
# A long fuzzing run of one target, for the robustness figures: runs the
# target until it has executed RUNS inputs (or SECONDS have passed) on a copy
# of its seed corpus, and prints the executions, the time taken and the
# outcome. Usage: fuzz-campaign.sh BUILD_DIR TARGET RUNS [SECONDS]
#
# Everything the run needs to be replayed is kept in
# BUILD_DIR/fuzz-campaign-TARGET/: the journal of every input in the order
# it ran (scripts/fuzz-replay.sh runs it again in one process), the corpus
# the run grew, the log, and any input libFuzzer found at fault
# (artifact-*). A clean run removes its journal, which then holds nothing
# to replay, unless KEEP_JOURNAL=1; the next campaign of the target starts
# the folder afresh.
set -e
build=$(cd "$1" && pwd)
target=$2
runs=$3
seconds=${4:-0}
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/fuzz-timeout.sh"
work="$build/fuzz-campaign-$target"
rm -rf "$work"
mkdir -p "$work/corpus"
if [ -d "$top/tests/fuzz/corpus/$target" ]; then cp -r "$top/tests/fuzz/corpus/$target/." "$work/corpus/"; fi
start=$(date +%s)
set +e
M2FUZZ_JOURNAL="$work/journal" "$build/fuzz/$target" -runs="$runs" -max_total_time="$seconds" \
  -timeout="$(fuzz_timeout "$target")" -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifact-" "$work/corpus" > "$work/log" 2>&1
status=$?
set -e
end=$(date +%s)
executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
# A process that dies without its final figures still has them in its journal.
[ -n "$executed" ] || executed=$("$build/fuzz_journal" "$work/journal")
echo "$target: $executed executions in $((end - start)) s, exit status $status"
if [ $status -ne 0 ]; then
  tail -40 "$work/log"
  echo "kept in $work: the journal of every input (replay: scripts/fuzz-replay.sh $build $target $work/journal)"
elif [ "${KEEP_JOURNAL:-0}" != 1 ]; then
  rm -f "$work/journal"
fi
exit $status
