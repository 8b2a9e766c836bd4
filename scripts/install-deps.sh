#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when
# they are missing.
set -e
packages="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev nasm dosbox libunicorn-dev pkg-config bin86 hyperfine valgrind bcc elks-libc"
missing=""
for p in $packages; do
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
