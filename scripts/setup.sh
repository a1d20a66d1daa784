#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks, builds the station and then either
# starts it (run) or runs the whole test suite (test). Extra arguments after
# "run" go to the station.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-run}
shift || true

packages=(build-essential cmake pkg-config ccache libgtest-dev libbenchmark-dev
  libsdl2-dev libgraphicsmagick++1-dev libsndfile1-dev libcli11-dev libv4l-dev
  libsoxr-dev)
if [ "$what" = test ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  line="apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=120 ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -o DPkg::Lock::Timeout=120 >/dev/null || true
    # shellcheck disable=SC2086
    $line
  else
    echo "These Debian packages are missing. Install them as root, then run this again:"
    echo "  sudo $line"
    exit 1
  fi
fi

jobs=$(nproc)
build=${ZUMIR_BUILD_DIR:-build}
case "$what" in
  run)
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMIR_TESTS=OFF -DZUMIR_BENCH=OFF >/dev/null
    cmake --build "$build" -j"$jobs" --target zumir zumir-tx zumir-rx
    exec "$build/zumir" "$@"
    ;;
  test)
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$jobs"
    cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 900
    ;;
  *)
    echo "usage: scripts/setup.sh run [station arguments] | test" >&2
    exit 2
    ;;
esac
