#!/usr/bin/env bash
# tools/install-deps.sh [run|test]
# Installs the Debian packages that the editor needs: `run` what building and running it need,
# `test` that and what its tests need (a PostgreSQL server, X servers and screen tools, the
# SQLite ODBC driver, Wine and mingw-w64 for the Windows compiler's tests, clang-format for the
# layout check). Without an argument: `test`. Does nothing when they are all present; uses sudo
# when not run as root.
set -euo pipefail

run=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libx11-dev fonts-dejavu-core fonts-liberation
)
test=(
  sqlite3 libsqlite3-dev libpq-dev unixodbc libsqliteodbc postgresql
  xvfb xauth x11-utils imagemagick openbox
  wine wine64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  clang-format
)

case "${1:-test}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
