#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The script-table tests also run
# against PostgreSQL: a throw-away server is started for them unless TERVALE_TEST_PG_URL
# names one already.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh test
preset=dev
[ "${CI:-}" = true ] && preset=ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ -z "${TERVALE_TEST_PG_URL:-}" ]; then
  source tools/pg-test-server.sh
  pg_test_server_start
  trap pg_test_server_stop EXIT
fi
ctest --preset "$preset" "$@"
