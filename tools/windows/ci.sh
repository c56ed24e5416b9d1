#!/usr/bin/env bash
# The Windows part of CI, on Linux: the Windows build cross-built with mingw-w64, its tests run
# under Wine, and the zip that is shipped, checked by itself.
#
#   tools/windows/ci.sh
#
# 1. the Qt cache (/opt/tervale/qt6-mingw, the windows preset's prefix), built by
#    tools/windows/build-qt.sh when it is missing: a cache that holds a build (its stamp file)
#    is used as it is; run build-qt.sh by hand to bring it up to date;
# 2. configures and builds the windows preset, and runs its tests under Wine;
# 3. builds the zip and checks it from a folder of its own, with no other DLL in reach: the
#    stand-in compiler as NORV.EXE, a script imported through ODBC into a SQLite file (run by
#    the command interpreter), exported again with its compiled bytes and compared.
#
# TERVALE_WINDOWS_BUILD_DIR: the build folder (default build/windows, the preset's). JOBS: the
# parallel jobs of the build (default: nproc, which follows taskset). TERVALE_WINEPREFIX: the
# Wine prefix of the runs (default: a new one in the build folder for each run, about 5 s: a
# prefix made before Wine's packages changed may no longer start). Installs the
# Debian packages it needs (with sudo when not run as root). Prints how long each step took.
set -euo pipefail

started=$SECONDS
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${TERVALE_WINDOWS_BUILD_DIR:-$root/build/windows}")
qt_prefix=/opt/tervale/qt6-mingw # as CMakePresets.json's windows preset has it
jobs=${JOBS:-$(nproc)}
if [ -z "${TERVALE_WINEPREFIX:-}" ]; then
  export TERVALE_WINEPREFIX=$build/wineprefix
  rm -rf "$TERVALE_WINEPREFIX"
fi

say() { printf 'windows-ci: %s\n' "$*"; }
clock() {
  local s=$(($1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}
timings=()
step() { # step NAME COMMAND...
  local name=$1 begun=$SECONDS
  shift
  say "$name"
  "$@"
  timings+=("$(printf '%-34s %s' "$name" "$(clock $((SECONDS - begun)))")")
}

zip_check_dir=""
trap 'if [ -n "$zip_check_dir" ]; then rm -rf "$zip_check_dir"; fi' EXIT

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# What the build and the tests need beside build-qt.sh's own packages: Wine (64-bit programs
# only), the host's ODBC driver manager and SQLite driver that Wine's odbc32 hands on to, the
# fonts the tests' offscreen platform draws with.
packages=(g++-mingw-w64-x86-64-posix cmake ninja-build wine wine64 unixodbc libsqliteodbc
  fonts-liberation)
install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

qt_cache() {
  if [ -f "$qt_prefix/.tervale-qt-build-stamp" ]; then
    say "present in $qt_prefix: $(tr '\n' ' ' <"$qt_prefix/.tervale-qt-build-stamp" | cut -c1-60)..."
    return
  fi
  JOBS=$jobs bash "$here/build-qt.sh" "$qt_prefix"
}
configure() { cmake --preset windows -B "$build" >/dev/null; }
build_all() { cmake --build "$build" --parallel "$jobs"; }
# As the windows test preset runs them, in the build folder given.
run_tests() { CI=true ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel 4; }
build_zip() { cmake --build "$build" --target windows-zip; }

# The zip on its own: unpacked into a fresh folder and run with no Qt cache on Wine's DLL path.
check_zip() {
  local zip check work app
  zip=$(find "$build" -maxdepth 1 -name 'tervale-script-editor-*-windows-x86_64.zip' -print -quit)
  [ -n "$zip" ] || { say "no zip in $build" >&2; return 1; }
  check=$(mktemp -d /tmp/tervale-zip-check.XXXXXX)
  zip_check_dir=$check
  (cd "$check" && cmake -E tar xf "$zip")
  app=$(find "$check" -maxdepth 2 -name tervale-script-editor.exe -print -quit)
  work=$check/work
  mkdir -p "$work/in" "$work/out"
  cp "$build/norv.exe" "$work/NORV.EXE"
  printf "' Tervale script constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n" >"$work/NORV.INC"
  printf 'SUB Main(Player AS LONG)\r\n   Main = Continue\r\nEND SUB\r\n' >"$work/in/JOINGAME.bas"
  local database="odbc:DRIVER={SQLite3};Database=$work/server.db"
  local run=(env TERVALE_QT_PREFIX="$check/no-qt" "$here/wine-run.sh" "$app" -C "$work"
    --database "$database")
  "${run[@]}" --version
  "${run[@]}" import in
  "${run[@]}" list | tee "$work/list.txt"
  grep -q '^JOINGAME	' "$work/list.txt"
  "${run[@]}" export out --with-data
  # Stored and read back through ODBC: the compiler's bytes exactly.
  cmp "$work/SCRIPT.BIN" "$work/out/JOINGAME.bin"
  cmp "$work/in/JOINGAME.bas" "$work/out/JOINGAME.bas"
  say "the zip ran by itself: import, list and export through ODBC, NORV.EXE run by cmd.exe"
}

step "packages" install_packages
step "Qt cache" qt_cache
step "configure (windows preset)" configure
step "build ($jobs jobs)" build_all
step "tests under Wine" run_tests
step "zip" build_zip
step "zip, run by itself" check_zip

say "timings ($(nproc) cores):"
for line in "${timings[@]}"; do
  printf '  %s\n' "$line"
done
printf '  %-34s %s\n' "all" "$(clock $((SECONDS - started)))"
