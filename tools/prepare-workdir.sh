#!/usr/bin/env bash
# prepare-workdir.sh BUILD_DIR WORKDIR
# Puts the stand-in compiler (as NORV.EXE) and an include file (NORV.INC) into WORKDIR, so the
# editor's TEST and Ok work there at once. A file of either name, in any spelling, is kept: a
# real compiler or include file is never overwritten.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR WORKDIR" >&2
  exit 2
fi
build="$1"
workdir="$2"
mkdir -p "$workdir"

present() { [ -n "$(find "$workdir" -maxdepth 1 -mindepth 1 -iname "$1" -print -quit)" ]; }

if ! present NORV.EXE; then
  norv="$build/tools/norv/norv"
  if [ ! -x "$norv" ]; then
    echo "$0: $norv not built (cmake --build $build --target norv)" >&2
    exit 1
  fi
  cp "$norv" "$workdir/NORV.EXE"
fi
if ! present NORV.INC; then
  # The constants that event scripts return; ANSI text with CR LF line ends.
  printf "' Tervale script constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n" \
    >"$workdir/NORV.INC"
fi
