# Sourced by the fuzzing scripts: the seconds one input may take before
# libFuzzer calls it a hang. The embedded PC runs a million instructions of
# each input, and code that shares its page with the data it writes is
# translated again after every write: such an input takes seconds under the
# sanitizers, while a real hang still runs into the limit.
fuzz_timeout() {
  case "$1" in
    pc_mz) echo 60 ;;
    *) echo 10 ;;
  esac
}
