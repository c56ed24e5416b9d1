#!/usr/bin/env bash
# Runs a Windows program under Wine and exits with its exit code: the CMAKE_CROSSCOMPILING_EMULATOR
# of the Windows build, so CTest runs the .exe tests on Linux.
#
#   tools/windows/wine-run.sh PROGRAM [ARGS...]
#
# TERVALE_WINEPREFIX  the Wine prefix (default: WINEPREFIX, else /tmp/tervale-wine-UID), created
#                     on first use
# TERVALE_QT_PREFIX   the Windows Qt (default: /opt/tervale/qt6-mingw); its bin/ goes on WINEPATH,
#                     so the program finds Qt's DLLs and the GCC runtime there, and Qt finds its
#                     plugins in ../plugins of the Qt6Core.dll it loaded. A qt.conf, or platforms/
#                     and sqldrivers/ folders beside the program take precedence.
# TERVALE_WINEPATH    more folders (Unix or Windows) for WINEPATH, separated by ';'
#
# Wine drops the Unix QT_* variables but hands WINEQT_* on as QT_*, so each QT_* variable is
# passed on that way (QT_QPA_PLATFORM=offscreen in a test's environment works as on Linux).
# QT_FORCE_STDERR_LOGGING=1 is the default: a program under Wine has no console window, and
# without it Qt's messages and QTest's results go to OutputDebugString, not to the terminal.
#
# Runs share one wineserver per prefix: the first run starts it when none is up, the last run
# out stops it, so parallel tests neither pay for a server each nor lose theirs mid-run. A server
# that was up before (someone's own Wine session) is left alone.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi

export WINEPREFIX=${TERVALE_WINEPREFIX:-${WINEPREFIX:-/tmp/tervale-wine-$(id -u)}}
export WINEDEBUG=-all
# No prompts to install Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=${TERVALE_WINE:-wine}
qt_prefix=${TERVALE_QT_PREFIX:-/opt/tervale/qt6-mingw}

for name in $(compgen -e); do
  case $name in
    QT_*)
      wine_name=WINE$name
      [ -n "${!wine_name+set}" ] || export "$wine_name=${!name}"
      ;;
  esac
done
export WINEQT_FORCE_STDERR_LOGGING=${WINEQT_FORCE_STDERR_LOGGING:-1}

# Wine maps drive Z: to /, so a Unix folder is Z: with backslashes.
windows_path() {
  case $1 in
    /*) printf 'Z:%s' "${1//\//\\}" ;;
    *) printf '%s' "$1" ;;
  esac
}
winepath=$(windows_path "$qt_prefix/bin")
if [ -n "${TERVALE_WINEPATH:-}" ]; then
  IFS=';' read -ra extra <<<"$TERVALE_WINEPATH"
  for dir in "${extra[@]}"; do
    [ -z "$dir" ] || winepath+=";$(windows_path "$dir")"
  done
fi
export WINEPATH=$winepath${WINEPATH:+;$WINEPATH}

mkdir -p "$WINEPREFIX"
state=$WINEPREFIX/.tervale-wine-run
# users: each run holds it shared while it runs. guard: serialises setting up, starting and
# stopping. Wine's processes must not inherit either descriptor, or they would hold the locks.
exec 8>"$state.users" 9>"$state.guard"
flock -s 8

flock -x 9
if wineserver -p 8>&- 9>&- 2>/dev/null; then
  # No server was up for this prefix: this run started it.
  : >"$state.started"
fi
if [ ! -f "$WINEPREFIX/system.reg" ] && [ ! -f "$state.ready" ]; then
  # A new prefix: set it up once, before any program runs in it. The persistent server writes
  # the registry files only when it stops, hence a mark of our own.
  "$wine" wineboot --init >/dev/null 2>&1 8>&- 9>&- || true
  : >"$state.ready"
fi
flock -u 9

status=0
"$wine" "$@" 8>&- 9>&- || status=$?

exec 8>&-
flock -x 9
if [ -f "$state.started" ] && flock -n -x "$state.users" true; then
  wineserver -k 8>&- 9>&- 2>/dev/null || true
  wineserver -w 8>&- 9>&- 2>/dev/null || true
  rm -f "$state.started"
fi
flock -u 9
exit "$status"
