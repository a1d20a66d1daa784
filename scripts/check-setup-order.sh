#!/usr/bin/env bash
# The README's two commands in the order a newcomer runs them, run, test,
# run, test, in a throwaway clone of this checkout: every test command must
# build and run the whole suite (the same number of tests each time, none
# missing), every run command must start the station. Then install into a
# throwaway prefix. CI runs this in place of a plain "setup.sh test".
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks . "$work/zumir"
cd "$work/zumir"
export CCACHE_BASEDIR="$work/zumir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy OMP_NUM_THREADS=1

counts=()
run_station() {
  # A first start: a callsign into the login window (stored at exit), then
  # the exit question.
  ./scripts/setup.sh run --headless "--keys=n 0 c a l l Enter Alt-X Enter" </dev/null
  [ -f mode_def.cfg ] || { echo "check-setup-order: run did not start the station"; exit 1; }
  rm -f mode_def.cfg
}
run_tests() {
  ./scripts/setup.sh test </dev/null | tee "$work/test.log"
  local n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$work/test.log" | tail -1)
  [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "check-setup-order: no whole suite ran"; exit 1; }
  counts+=("$n")
}
run_station
run_tests
run_station
run_tests
[ "${counts[0]}" = "${counts[1]}" ] ||
  { echo "check-setup-order: ${counts[0]} tests, then ${counts[1]}"; exit 1; }

./scripts/setup.sh install "$work/prefix" </dev/null
for f in bin/zumir bin/zumir-tx bin/zumir-rx share/applications/zumir.desktop \
  share/icons/hicolor/scalable/apps/zumir.svg; do
  [ -e "$work/prefix/$f" ] || { echo "check-setup-order: $f not installed"; exit 1; }
done
"$work/prefix/bin/zumir-tx" --help >/dev/null
[ -n "$(find "$work/prefix" -path '*/zumir/zumir_imaging.so')" ] ||
  { echo "check-setup-order: the picture module not installed"; exit 1; }
if ./scripts/setup.sh tset >/dev/null 2>"$work/usage.txt"; then
  echo "check-setup-order: a mistyped command was accepted"; exit 1
fi
grep -q "^usage: scripts/setup.sh" "$work/usage.txt"
echo "check-setup-order: run, test, run, test (${counts[0]} tests each) and install: fine"
