#!/bin/sh
# Runs again, in one process and in the order they first ran, the inputs a
# fuzzing campaign kept in its journal (scripts/fuzz-campaign.sh), so that a
# fault that depends on what ran before it comes back. libFuzzer names each
# input as it runs it; an input at fault is the last one named.
# Usage: fuzz-replay.sh BUILD_DIR TARGET JOURNAL [FIRST [LAST]]
#        fuzz-replay.sh BUILD_DIR --count JOURNAL
set -e
build=$(cd "$1" && pwd)
if [ "$2" = --count ]; then exec "$build/fuzz_journal" "$3"; fi
target=$2
journal=$3
total=$("$build/fuzz_journal" "$journal")
first=${4:-1}
last=${5:-$total}
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
"$build/fuzz_journal" "$journal" "$inputs" "$first" "$last"
echo "replaying inputs $first to $last of $total"
. "$(dirname "$0")/fuzz-timeout.sh"
set +e
# Given files rather than a folder, libFuzzer runs them in the order given.
"$build/fuzz/$target" -timeout="$(fuzz_timeout "$target")" -rss_limit_mb=2048 "$inputs"/*
