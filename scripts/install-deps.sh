#!/bin/sh
# Installs the Debian packages that a make target needs, when they are
# missing. Usage: install-deps.sh TARGET...   (build, demo, test, bench)
# Each target lists what it uses itself; a tool that a target comes to use
# goes into that target's list.
set -e

# The compiler, the build tools and the CPU engine that halvex stands on.
build="g++ cmake ninja-build pkg-config libunicorn-dev"
# The demo assembles its example with nasm, runs it in DOSBox, and shows
# halvex's whole-run profile through Valgrind's callgrind_annotate.
demo="nasm dosbox valgrind"
# The suite: GoogleTest; nasm for its fixtures and DOSBox to run them;
# Valgrind for make test-valgrind; clang and its sanitizer and libFuzzer
# run-time for the fuzz targets; bcc and its C library for the DOS programs
# written in C that run in the PC and in DOSBox.
test="libgtest-dev nasm dosbox valgrind clang libclang-rt-14-dev bcc elks-libc"
# The benchmarks: nasm for the PC's programs, and bin86's as86 and ld86, the
# peer linker.
bench="nasm bin86"

[ $# -gt 0 ] || set -- build
packages=$build
for target in "$@"; do
  case "$target" in
    build) ;;
    demo) packages="$packages $demo" ;;
    test) packages="$packages $test" ;;
    bench) packages="$packages $bench" ;;
    *) echo "install-deps.sh: unknown target $target (build, demo, test, bench)" >&2; exit 2 ;;
  esac
done

missing=""
for p in $packages; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends $missing || {
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $missing
}
