#!/usr/bin/env bash
# Builds the tool and the benchmarks in release mode, then measures every case beside its
# floor on one display (Xvfb when it starts, else the offscreen platform) and prints the report.
# Usage: bench/run.sh            (a few minutes; the report goes to standard output)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/release"

bash "$top/tools/install-deps.sh"
(cd "$top" && cmake --preset release >/dev/null)
cmake --build "$build" --target tervale-bench >&2

work="$build/bench-work"
rm -rf "$work"
mkdir -p "$work"

xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

platform=offscreen
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$work/display" ]; then
    export DISPLAY=":$(cat "$work/display")"
    platform=xcb
  else
    xvfb_pid=
  fi
fi
export QT_QPA_PLATFORM="$platform"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

commit="$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
# The build takes the tree as it is: say so when it differs from the commit.
dirty="$(git -C "$top" status --porcelain --untracked-files=no -- src 2>/dev/null | wc -l)"
[ "$dirty" -gt 0 ] && commit="$commit, with $dirty uncommitted file(s) under src/"
echo "Tervale Script Editor benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo) memory; Qt platform: $platform${DISPLAY:+ (Xvfb $DISPLAY)}"
"$build/bench/tervale-bench" "$work"
