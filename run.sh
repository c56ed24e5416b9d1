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

# A Windows NORV.EXE in the working directory runs through Wine: when Wine, or the part of it
# that the program's width needs, is missing, say so and give the command that installs it (the
# same line as the editor's message). Wine's loaders are looked for where Debian puts them.
windows_compiler_check() {
  local exe pe machine wine32= wine64= add_i386
  exe="$(find -L . -maxdepth 1 -iname norv.exe -type f -print -quit 2>/dev/null)"
  [ -n "$exe" ] && [ "$(head -c 2 "$exe")" = MZ ] || return 0
  pe="$(od -An -t u4 -j 60 -N 4 "$exe" 2>/dev/null | tr -d ' ')"
  [ -n "$pe" ] && [ "$(od -An -c -j "$pe" -N 4 "$exe" 2>/dev/null | tr -d ' ')" = 'PE\0\0' ] || return 0
  machine="$(od -An -t x2 -j $((pe + 4)) -N 2 "$exe" | tr -d ' ')"
  [ -x /usr/lib/wine/wine ] && wine32=1
  { [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null; } && wine64=1
  add_i386="sudo dpkg --add-architecture i386 && sudo apt-get update && "
  exe="${exe#./}"
  case "$machine" in
    8664)
      [ -n "$wine64" ] && return 0
      if [ -n "$wine32" ]; then
        echo "$exe is a 64-bit Windows program; Wine's 64-bit support is missing: sudo apt-get install wine64" >&2
      else
        echo "$exe is a 64-bit Windows program; Wine is missing: sudo apt-get install wine wine64" >&2
      fi ;;
    014c)
      [ -n "$wine32" ] && return 0
      if [ -n "$wine64" ]; then
        echo "$exe is a 32-bit Windows program; Wine's 32-bit support is missing: ${add_i386}sudo apt-get install wine32:i386" >&2
      else
        echo "$exe is a 32-bit Windows program; Wine is missing: ${add_i386}sudo apt-get install wine wine32:i386" >&2
      fi ;;
  esac
}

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
windows_compiler_check
exec "$editor" "$@"
