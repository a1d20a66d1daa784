#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks, builds the station and then starts
# it (run), runs the whole test suite (test) or installs the programs under a
# prefix (install, default ~/.local). Extra arguments after "run" go to the
# station. Each command sets every build option it relies on, so the commands
# can follow each other in any order in the same build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/setup.sh run [station arguments] | test | install [PREFIX]" >&2
    echo "  run      build and start the station (build/zumir)" >&2
    echo "  test     build everything and run the whole test suite" >&2
    echo "  install  build and install zumir, zumir-tx and zumir-rx under PREFIX (default ~/.local)" >&2
}

what=${1:-run}
shift || true
case "$what" in
  run | test | install) ;;
  -h | --help | help)
    usage
    exit 0
    ;;
  *)
    usage
    exit 2
    ;;
esac

packages=(build-essential cmake pkg-config ccache libgtest-dev libbenchmark-dev
  libsdl2-dev libgraphicsmagick++1-dev libsndfile1-dev libcli11-dev libv4l-dev
  libsoxr-dev libhamlib-dev)
if [ "$what" = test ]; then
  packages+=(clang libclang-rt-14-dev xvfb xdotool)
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
    echo "  sudo apt-get update && sudo $line"
    exit 1
  fi
fi

jobs=${ZUMIR_JOBS:-$(nproc)}
build=${ZUMIR_BUILD_DIR:-build}
# Every option the commands differ in, set each time: a build directory left
# by another command (or by hand) never decides what this one builds.
configure() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMIR_SANITIZE=OFF \
    -DZUMIR_TSAN=OFF -DZUMIR_FUZZ=OFF "$@" >/dev/null
}
case "$what" in
  run)
    configure -DZUMIR_TESTS=OFF -DZUMIR_BENCH=OFF
    cmake --build "$build" -j"$jobs" --target zumir zumir-tx zumir-rx
    exec "$build/zumir" "$@"
    ;;
  test)
    configure -DZUMIR_TESTS=ON -DZUMIR_BENCH=ON
    cmake --build "$build" -j"$jobs"
    cd "$build" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900
    ;;
  install)
    prefix=${1:-$HOME/.local}
    configure -DZUMIR_TESTS=OFF -DZUMIR_BENCH=OFF
    cmake --build "$build" -j"$jobs" --target zumir zumir-tx zumir-rx
    cmake --install "$build" --prefix "$prefix"
    echo "Installed zumir, zumir-tx and zumir-rx in $prefix/bin"
    case ":$PATH:" in
      *":$prefix/bin:"*) ;;
      *) echo "$prefix/bin is not on your PATH: add it, or start $prefix/bin/zumir" ;;
    esac
    ;;
esac
