#!/usr/bin/env bash
# Installs what is missing, builds, prepares a working directory with the stand-in compiler
# (unless one is given) and starts the editor there.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
bash "$top/tools/install-deps.sh"
cmake --preset dev -S "$top" >/dev/null
cmake --build "$top/build/dev" --target tervale-script-editor norv
workdir="${TERVALE_WORKDIR:-$PWD}"
"$top/tools/prepare-workdir.sh" "$top/build/dev" "$workdir"
cd "$workdir"
exec "$top/build/dev/src/tervale-script-editor" "$@"
