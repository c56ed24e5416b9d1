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
#    the command interpreter), recompiled in place, exported again with its compiled bytes and
#    compared;
# 4. builds the installer and, in a Wine prefix of its own, installs it silently for the
#    current user with that folder as the game server's, runs the installed program there,
#    updates it, uninstalls it, installs it for all users into a folder given, uninstalls again,
#    and checks that nothing of it is left: files, Start-menu entries, uninstall keys.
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
  # With the one of the tests of the system's own windows (tests/toolkit/CMakeLists.txt).
  rm -rf "$TERVALE_WINEPREFIX" "$build/wineprefix-desktop"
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
installer_check_dir=""
cleanup() {
  if [ -n "$installer_check_dir" ]; then
    WINEPREFIX=$installer_check_dir/wine wineserver -k 2>/dev/null || true
    rm -rf "$installer_check_dir"
  fi
  if [ -n "$zip_check_dir" ]; then rm -rf "$zip_check_dir"; fi
}
trap cleanup EXIT

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# What the build and the tests need beside build-qt.sh's own packages: Wine (64-bit programs
# only), the host's ODBC driver manager and SQLite driver that Wine's odbc32 hands on to, the
# fonts the tests' offscreen platform draws with and Wine's own (its dialogs' font, without which
# they fall back to a serif one), Xvfb for the tests of the system's own windows; the icon's
# tools (librsvg2-bin, icoutils) and makensis (nsis) for the installer.
packages=(g++-mingw-w64-x86-64-posix cmake ninja-build wine wine64 unixodbc libsqliteodbc
  fonts-liberation fonts-wine xvfb xauth librsvg2-bin icoutils nsis)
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
  # One job compiles in the working directory, as Ok does (more compile in scratch folders of
  # their own, as the import did): the compiler's output stays there to compare with.
  "${run[@]}" recompile --store --jobs 1
  "${run[@]}" export out --with-data
  # Stored and read back through ODBC: the compiler's bytes exactly.
  cmp "$work/SCRIPT.BIN" "$work/out/JOINGAME.bin"
  cmp "$work/in/JOINGAME.bas" "$work/out/JOINGAME.bas"
  say "the zip ran by itself: import, list and export through ODBC, NORV.EXE run by cmd.exe"
}

build_installer() { cmake --build "$build" --target windows-installer; }

# Unix path to Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
fail() {
  say "installer: $*" >&2
  return 1
}
# What an install leaves on drive C:, but for the temporary folders and Wine's own caches.
drive_listing() {
  (cd "$WINEPREFIX/drive_c" && find . -path '*/Temp' -prune -o -print | LC_ALL=C sort)
}
# The UTF-16 texts of a shortcut (.lnk): its target, working folder and arguments among them.
shortcut_texts() { strings -el "$1"; }
# Whether the shortcut's texts (on stdin) hold TEXT as one of them: a text of a .lnk follows its
# length, which strings shows as a first character when it is a printable one.
has_text() {
  WANT=$1 awk '$0 == ENVIRON["WANT"] || substr($0, 2) == ENVIRON["WANT"] { found = 1 }
    END { exit !found }'
}

# The installer in a Wine prefix of its own, with Wine itself (not wine-run.sh, whose last run
# out ends the wineserver: the uninstaller goes on in a copy of itself after its first process
# ends, and `wineserver -w` waits for that copy).
check_installer() {
  local setup check server installed roaming user_lnk all_lnk texts status version
  setup=$(find "$build" -maxdepth 1 -name 'tervale-script-editor-*-windows-x86_64-setup.exe' \
    -print -quit)
  [ -n "$setup" ] || fail "no installer in $build" || return
  check=$(mktemp -d /tmp/tervale-installer-check.XXXXXX)
  installer_check_dir=$check
  server=$zip_check_dir/work # the zip check's folder: NORV.EXE, NORV.INC, server.db
  (
    export WINEPREFIX=$check/wine WINEDEBUG=-all
    # No Start-menu entry of Wine's on the host, no Mono or Gecko.
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    drive_listing >"$check/before.txt"
    installed="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Tervale Script Editor"
    roaming="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
    user_lnk="$roaming/Microsoft/Windows/Start Menu/Programs/Tervale Script Editor.lnk"
    all_lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tervale Script Editor.lnk"
    # The installed program with only its own DLLs in reach (no WINEPATH).
    run_installed() { env -u WINEPATH wine "$@"; }

    # A server folder that is not there: refused, nothing installed.
    status=0
    wine "$setup" /S /CurrentUser "/SERVER=$(windows_path "$check/nowhere")" || status=$?
    [ "$status" -eq 2 ] || fail "a missing server folder gave status $status, not 2"
    [ ! -e "$installed" ] || fail "installed with a missing server folder"

    # For the current user, into the default folder, with the server's folder.
    wine "$setup" /S /CurrentUser "/SERVER=$(windows_path "$server")"
    [ -f "$installed/tervale-script-editor.exe" ] || fail "nothing in $installed"
    [ -f "$user_lnk" ] || fail "no Start-menu entry $user_lnk"
    texts=$(shortcut_texts "$user_lnk")
    has_text "-C \"$(windows_path "$server")\"" <<<"$texts" || fail "the entry has no -C: $texts"
    has_text "$(windows_path "$server")" <<<"$texts" || fail "the entry starts elsewhere: $texts"
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TervaleScriptEditor' /reg:64 \
      >/dev/null || fail "no uninstall key for the current user"
    run_installed "$installed/tervale-script-editor.exe" --version | tee "$check/version.txt"
    version=${setup##*/tervale-script-editor-}
    version=${version%-windows-x86_64-setup.exe}
    grep -q "^tervale-script-editor $version"$'\r'"\?\$" "$check/version.txt" \
      || fail "the installed program is not version $version"
    run_installed "$installed/tervale-script-editor.exe" -C "$server" list | tee "$check/list.txt"
    grep -q '^JOINGAME	' "$check/list.txt" || fail "the installed program lists no JOINGAME"

    # Updated in place, now without a server folder: the entry asks for one.
    wine "$setup" /S "/SERVER="
    texts=$(shortcut_texts "$user_lnk")
    has_text "--ask-directory" <<<"$texts" || fail "the entry does not ask: $texts"
    [ -f "$installed/tervale-script-editor.exe" ] || fail "the update removed the program"

    wine "$installed/uninstall.exe" /S
    wineserver -w
    [ ! -e "$installed" ] || fail "$installed is left"
    [ ! -e "$user_lnk" ] || fail "the Start-menu entry is left"

    # For all users, into a folder given, the entry asking for the server's folder. /D= takes
    # the rest of the command line as it is, blanks and all, as a batch file gives it: Wine
    # would quote a word with a blank. (The check's folder has none.)
    cp "$setup" "$check/setup.exe"
    wine cmd /c "$(windows_path "$check")\\setup.exe /S /AllUsers /D=C:\\Tervale Editor"
    [ -f "$WINEPREFIX/drive_c/Tervale Editor/tervale-script-editor.exe" ] \
      || fail "nothing in C:\Tervale Editor"
    [ -f "$all_lnk" ] || fail "no Start-menu entry for all users"
    has_text "--ask-directory" <<<"$(shortcut_texts "$all_lnk")" || fail "the entry does not ask"
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TervaleScriptEditor' /reg:64 \
      >/dev/null || fail "no uninstall key for all users"
    run_installed "$WINEPREFIX/drive_c/Tervale Editor/tervale-script-editor.exe" --version
    wine "$WINEPREFIX/drive_c/Tervale Editor/uninstall.exe" /S
    wineserver -w

    # Nothing left: the drive as it was before, no key in the registry (written out by now).
    drive_listing >"$check/after.txt"
    diff "$check/before.txt" "$check/after.txt" || fail "files are left (above)"
    if grep -il 'TervaleScriptEditor\|Tervale Script Editor' "$WINEPREFIX"/*.reg; then
      fail "registry entries are left in the files above"
    fi
  )
  say "the installer installed, updated and uninstalled under Wine, nothing left"
}

step "packages" install_packages
step "Qt cache" qt_cache
step "configure (windows preset)" configure
step "build ($jobs jobs)" build_all
step "tests under Wine" run_tests
step "zip" build_zip
step "zip, run by itself" check_zip
step "installer" build_installer
step "installer, under Wine" check_installer

say "timings ($(nproc) cores):"
for line in "${timings[@]}"; do
  printf '  %s\n' "$line"
done
printf '  %-34s %s\n' "all" "$(clock $((SECONDS - started)))"
