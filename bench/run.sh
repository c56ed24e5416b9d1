#!/usr/bin/env bash
# Builds the tool and the benchmarks in release mode (the release preset, into build/release),
# measures every case beside its floor and prints the report to standard output.
# Usage: bench/run.sh [WORD ...]      (words pick the cases whose names hold them)
#   Display: the DISPLAY given, when its X server answers; else an Xvfb of its own on a free
#   display; else the offscreen platform.
#   PostgreSQL: TERVALE_BENCH_PG_URL names a throw-away database (the bench replaces its
#   Scripts table); else a throw-away server of its own (tools/pg-test-server.sh).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/release"

bash "$top/tools/install-deps.sh" >&2
(cd "$top" && cmake --preset release >/dev/null)
cmake --build "$build" --target tervale-bench >&2

work="$build/bench-work"
rm -rf "$work"
mkdir -p "$work"

xvfb_pid=
pg_started=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$pg_started" ]; then pg_test_server_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  platform=xcb
  shown="X server $DISPLAY (given)"
elif command -v Xvfb >/dev/null; then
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
    shown="Xvfb $DISPLAY (started for the run)"
  else
    xvfb_pid=
    platform=offscreen
    shown="offscreen (Xvfb did not start)"
  fi
else
  platform=offscreen
  shown="offscreen (no Xvfb)"
fi
export QT_QPA_PLATFORM="$platform"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The editor's recovery files go beside the rest of the run, not into the user's own folder.
export XDG_DATA_HOME="$work/data"

if [ -z "${TERVALE_BENCH_PG_URL:-}" ] && ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  # A port nobody listens on, so that a test suite's server beside this run is left alone.
  for port in $(seq 55440 55540); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  PG_TEST_PORT=$port
  source "$top/tools/pg-test-server.sh"
  if pg_test_server_start >&2; then
    pg_started=yes
    export TERVALE_BENCH_PG_URL="$TERVALE_TEST_PG_URL"
  fi
fi

# The build takes the tree as it is: say so when it differs from the commit.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  commit="commit $(git -C "$top" rev-parse --short HEAD)"
  dirty="$(git -C "$top" status --porcelain --untracked-files=no -- src bench | wc -l)"
  [ "$dirty" -gt 0 ] && commit="$commit, with $dirty uncommitted file(s) under src/ and bench/"
else
  commit="no git: the tree as it is"
fi
echo "Tervale Script Editor benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $commit"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo) memory;" \
  "$(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r); $(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work") under build/"
echo "Display: $shown"
"$build/bench/tervale-bench" "$work" "$@"
echo "Run took $SECONDS s, build included."
