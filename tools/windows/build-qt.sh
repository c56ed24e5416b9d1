#!/usr/bin/env bash
# Cross-builds a small Qt 6 for 64-bit Windows (Core, Gui, Widgets, Sql with the SQLite and ODBC
# drivers, Test; the windows and offscreen platform plugins) from Debian's own qt6-base source
# with mingw-w64, and installs it into PREFIX (default /opt/tervale/qt6-mingw).
#
#   tools/windows/build-qt.sh [PREFIX]
#
# Does nothing when PREFIX already holds the same build (its stamp file names the source versions
# and the checksums of this script and of the toolchain file). Installs the Debian packages it
# needs; uses sudo when not run as root. The work folder is TERVALE_QT_WORK (default
# /var/tmp/tervale-qt-build), removed after a successful install unless KEEP_BUILD=1.
# JOBS overrides the number of parallel jobs (default: nproc).
set -euo pipefail

started=$SECONDS
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$(realpath -m "${1:-/opt/tervale/qt6-mingw}")
work=$(realpath -m "${TERVALE_QT_WORK:-/var/tmp/tervale-qt-build}")
jobs=${JOBS:-$(nproc)}
toolchain_src=$here/mingw-w64-x86_64.cmake
stamp_name=.tervale-qt-build-stamp
# The copy Qt is configured with: Qt's own qt.toolchain.cmake loads it by this absolute path.
toolchain_copy=$prefix/lib/cmake/tervale/mingw-w64-x86_64.cmake

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

say() { printf 'build-qt: %s\n' "$*"; }
elapsed() {
  local s=$((SECONDS - started))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}
die() {
  say "error: $* (after $(elapsed))" >&2
  exit 1
}

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  cmake ninja-build dpkg-dev patch xz-utils perl python3 qt6-base-dev-tools libsqlite3-0
  gcc make tcl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The target Qt is built from the very source the host tools (moc, rcc, uic) come from: Qt wants
# the two at the same version. The bundled SQLite follows Debian's library.
arch=$(dpkg --print-architecture) # another architecture's copy (i386, for Wine) must not count
qt_version=$(dpkg-query -W -f='${source:Version}' "qt6-base-dev-tools:$arch")
sqlite_version=$(dpkg-query -W -f='${source:Version}' "libsqlite3-0:$arch")
stamp_text=$(
  printf 'qt6-base %s\n' "$qt_version"
  printf 'sqlite3 %s\n' "$sqlite_version"
  printf 'build-qt.sh %s\n' "$(sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)"
  printf 'mingw-w64-x86_64.cmake %s\n' "$(sha256sum <"$toolchain_src" | cut -d' ' -f1)"
)

if [ -f "$prefix/$stamp_name" ] && [ "$(cat "$prefix/$stamp_name")" = "$stamp_text" ]; then
  say "$prefix already holds this build (qt6-base $qt_version); nothing to do ($(elapsed))"
  exit 0
fi

# Never empty a folder this script did not fill.
if [ -e "$prefix" ] && [ ! -f "$prefix/$stamp_name" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
  die "$prefix exists and holds no earlier build of this script; choose another PREFIX"
fi

# apt-get source needs deb-src entries. When none is configured, add them for the Debian suites
# that are configured as deb, in a file of our own.
# shellcheck disable=SC2016 # $(SITE) and the like are apt's placeholders, not the shell's
ensure_deb_src() {
  if apt-cache showsrc --only-source qt6-base 2>/dev/null | grep -qx "Version: $qt_version" &&
    apt-cache showsrc --only-source sqlite3 2>/dev/null | grep -qx "Version: $sqlite_version"; then
    return 0
  fi
  if [ -z "$(apt-get indextargets --format '$(SITE)' 'Created-By: Sources' 2>/dev/null)" ]; then
    ls /var/lib/apt/lists/*Release >/dev/null 2>&1 || "${sudo[@]}" apt-get update -qq
    local sources=/etc/apt/sources.list.d/tervale-deb-src.sources entries
    entries=$(
      apt-get indextargets --format '$(SITE)|$(RELEASE)|$(COMPONENT)|$(BASE_URI)' 'Created-By: Packages' |
        sort -u | while IFS='|' read -r site suite component base; do
          list=${base#*://}
          list=${list%/}
          list=/var/lib/apt/lists/${list//\//_}
          # Only Debian's own archives carry Debian's sources.
          if grep -qsx 'Origin: Debian' "${list}_InRelease" "${list}_Release"; then
            printf '%s|%s|%s\n' "$site" "$suite" "$component"
          fi
        done
    )
    [ -n "$entries" ] || die "no Debian suite is configured in apt's sources"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    say "adding deb-src entries in $sources"
    awk -F'|' -v keyring="$keyring" '
      { key = $1 "|" $2; if (!(key in components)) { order[++n] = key; components[key] = $3 }
        else if (index(" " components[key] " ", " " $3 " ") == 0) components[key] = components[key] " " $3 }
      END { for (i = 1; i <= n; i++) {
              split(order[i], part, "|")
              printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", part[1], part[2], components[order[i]]
              if (system("test -f " keyring) == 0) printf "Signed-By: %s\n", keyring
              printf "\n" } }' <<<"$entries" | "${sudo[@]}" tee "$sources" >/dev/null
  fi
  "${sudo[@]}" apt-get update -qq
}
ensure_deb_src

# One run at a time per work folder.
"${sudo[@]}" mkdir -p "$(dirname "$work")"
exec 9>"$work.lock"
flock -n 9 || die "another build uses $work"

"${sudo[@]}" rm -rf "$work"
"${sudo[@]}" mkdir -p "$work/src"
[ "$(id -u)" -eq 0 ] || "${sudo[@]}" chown -R "$(id -u):$(id -g)" "$work"
# apt downloads as _apt when it may write there; otherwise it warns and downloads as root.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work/src"; fi

say "fetching qt6-base $qt_version and sqlite3 $sqlite_version"
(cd "$work/src" && apt-get source -qq "qt6-base=$qt_version" "sqlite3=$sqlite_version" >"$work/source.log" 2>&1) ||
  { tail -20 "$work/source.log" >&2; die "apt-get source failed (log: $work/source.log)"; }
qt_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
sqlite_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
if [ ! -d "$qt_src" ] || [ ! -d "$sqlite_src" ]; then die "the sources were not unpacked in $work/src"; fi

# Debian's source leaves out the SQLite amalgamation that Qt's driver compiles in; make it from
# Debian's SQLite source and put it where Qt expects it.
say "making the SQLite amalgamation"
mkdir -p "$work/sqlite"
(cd "$work/sqlite" && "$sqlite_src/configure" --disable-tcl >configure.log 2>&1 &&
  make -j"$jobs" sqlite3.c >make.log 2>&1) ||
  die "the SQLite amalgamation failed (logs in $work/sqlite)"
mkdir -p "$qt_src/src/3rdparty/sqlite"
cp "$work/sqlite/sqlite3.c" "$work/sqlite/sqlite3.h" "$qt_src/src/3rdparty/sqlite/"

# From here on PREFIX is replaced; the stamp goes last, so a broken build never counts as done.
if [ -e "$prefix" ]; then "${sudo[@]}" rm -rf "$prefix"; fi
"${sudo[@]}" mkdir -p "$prefix"
[ "$(id -u)" -eq 0 ] || "${sudo[@]}" chown "$(id -u):$(id -g)" "$prefix"
mkdir -p "$(dirname "$toolchain_copy")"
cp "$toolchain_src" "$toolchain_copy"

say "configuring (log: $work/configure.log)"
# No OpenGL, D-Bus, ICU, network, XML, printing; Debian's source lacks wintab (tablet events).
# Direct2D is off (not a platform we ship), and with it DirectWrite 3: Qt 6.4 compiles the
# DirectWrite font database only with Direct2D, yet the windows plugin refers to it whenever
# DirectWrite 3 is on; the plugin's default GDI font database stays.
# pkg-config is off so nothing of the host's leaks in; zlib, PCRE2, libpng, FreeType, HarfBuzz and
# double-conversion are Qt's bundled copies, so the DLLs to ship are Qt's own and the GCC runtime.
cmake -G Ninja -S "$qt_src" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain_copy" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DINPUT_opengl=no \
  -DFEATURE_pkg_config=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF -DFEATURE_sql_odbc=ON \
  -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
  -DFEATURE_sql_db2=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
  -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_doubleconversion=OFF \
  >"$work/configure.log" 2>&1 ||
  { tail -40 "$work/configure.log" >&2; die "configure failed (log: $work/configure.log)"; }

say "building with $jobs jobs (log: $work/build.log)"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B2 -A8 'FAILED\|error:' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
    die "build failed (log: $work/build.log)"; }

say "installing into $prefix"
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; die "install failed (log: $work/install.log)"; }

# A Windows program finds its DLLs beside it or on PATH: keep the GCC runtime beside Qt's DLLs, so
# PREFIX/bin alone is what a Windows build of ours needs on WINEPATH or copies beside its programs.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" \
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"

printf '%s\n' "$stamp_text" >"$prefix/$stamp_name"

if [ "${KEEP_BUILD:-0}" = 1 ]; then
  say "keeping the work folder $work"
else
  "${sudo[@]}" rm -rf "$work" "$work.lock"
fi
say "Qt $qt_version for Windows installed in $prefix with $jobs jobs in $(elapsed)"
