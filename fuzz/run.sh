#!/usr/bin/env bash
# Runs every fuzz harness of BUILD_DIR for SECONDS each on a copy of its seed corpus; a finding
# (a crash, a sanitizer report, a broken property) fails the run and leaves its input in
# BUILD_DIR/fuzz-findings.
set -euo pipefail
build="${1:?build folder}"
seconds="${2:-30}"
here="$(cd "$(dirname "$0")" && pwd)"
findings="$(cd "$build" && pwd)/fuzz-findings"
mkdir -p "$findings"
status=0
for harness in "$build"/fuzz/fuzz_*; do
  [ -f "$harness" ] && [ -x "$harness" ] || continue
  name="${harness##*/fuzz_}"
  corpus="$(mktemp -d)"
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$corpus/"
  echo "== $name: ${seconds}s"
  if ! "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/$name-" -print_final_stats=0 "$corpus" >"$findings/$name.log" 2>&1; then
    echo "FINDING in $name:"; tail -n 40 "$findings/$name.log"; status=1
  else
    grep -E '^Done|#[0-9]+.*DONE' "$findings/$name.log" | tail -n 1 || true
  fi
  rm -rf "$corpus"
done
exit $status
