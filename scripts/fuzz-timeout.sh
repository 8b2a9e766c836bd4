# Sourced by the fuzzing scripts. What is not ours to fix in a leak report:
# the suppressions of the test runs (tests/support/lsan.supp).
LSAN_OPTIONS="suppressions='$(cd "$(dirname "$0")/.." && pwd)/tests/support/lsan.supp':print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

# fuzz_timeout: the seconds one input may take before
# libFuzzer calls it a hang. The embedded PC runs a million instructions of
# each input, and code that shares its page with the data it writes is
# translated again after every write: such an input takes seconds under the
# sanitizers, while a real hang still runs into the limit. libFuzzer counts
# the time on the clock, not the processor's: a run at a low priority beside
# other work sets FUZZ_TIMEOUT higher, so that waiting for a processor does
# not count as a hang.
fuzz_timeout() {
  if [ -n "$FUZZ_TIMEOUT" ]; then echo "$FUZZ_TIMEOUT"; return; fi
  case "$1" in
    pc_mz) echo 60 ;;
    *) echo 10 ;;
  esac
}
