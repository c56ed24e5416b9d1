#!/usr/bin/env bash
# Installs what building and running need, builds, prepares a working directory with the
# stand-in compiler (unless one is given) and starts the editor there; its options follow
# ./run.sh. The working directory is TERVALE_WORKDIR, else the current one; with -C DIR
# (--directory DIR) the editor runs in DIR, and an existing DIR is the one prepared. Options
# that only print (--help, --version) prepare nothing.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
bash "$top/tools/install-deps.sh" run
cmake --preset dev -S "$top" >/dev/null
cmake --build "$top/build/dev" --target tervale-script-editor norv
editor="$top/build/dev/src/app/tervale-script-editor"
workdir="${TERVALE_WORKDIR:-$PWD}"

prepare="$workdir"
print_only=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --) break ;;
    -h | --help | -v | --version) print_only=1 ;;
    -C | --directory) i=$((i + 1)); dir="${args[i]:-}" ;;
    --directory=*) dir="${args[i]#*=}" ;;
    --database) i=$((i + 1)) ;;
  esac
done
[ -z "$print_only" ] || exec "$editor" "$@"
if [ -n "${dir+set}" ]; then
  # A DIR that is not there is the editor's to report, not this script's to make.
  case "$dir" in
    /*) prepare="$dir" ;;
    *) prepare="$workdir/$dir" ;;
  esac
  [ -n "$dir" ] && [ -d "$prepare" ] || prepare=
fi
[ -z "$prepare" ] || "$top/tools/prepare-workdir.sh" "$top/build/dev" "$prepare"
mkdir -p "$workdir"
cd "$workdir"
exec "$editor" "$@"
