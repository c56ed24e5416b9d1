#!/usr/bin/env bash
# CI check of the Linux packaging. BUILD_DIR must be configured already, best as the release
# build (`cmake --preset release` configures build/release). Builds the Debian package there,
# then checks what it holds, what `cmake --install` puts down, and that the version is the
# project's everywhere it is written. Installs the tools it needs (sudo when not root).
#
#   dist/check.sh build/release
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
if [ ! -f "$1/CMakeCache.txt" ]; then
  echo "$0: $1 is not a configured build folder (try: cmake --preset release)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
dist=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$dist")

package=tervale-script-editor
app_id=org.tervale.scripteditor

# The tools, by their Debian packages: desktop-file-validate, appstreamcli, lintian,
# dpkg-shlibdeps (CPack computes the dependencies with it), man and groff.
tools=(desktop-file-utils appstream lintian dpkg-dev man-db groff-base)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "== $*"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 1; }
deb="$build/${package}_${version}_$(dpkg --print-architecture).deb"

step "Building the package in $build"
rm -f "$deb"
cmake --build "$build" --target package
[ -f "$deb" ] || { echo "$0: the build left no $deb" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unpacked="$scratch/deb"
installed="$scratch/install"
dpkg -x "$deb" "$unpacked"

step "Package fields"
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "Package is not $package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
  fail "Depends lacks the libraries found by dpkg-shlibdeps: $(dpkg-deb -f "$deb" Depends)"

step "The unpacked program's --version"
mkdir "$scratch/run" # a folder of its own, should it write anything
if printed=$(cd "$scratch/run" &&
  QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/$package" --version 2>&1); then
  echo "$printed"
  [ "$printed" = "$package $version" ] || fail "--version printed '$printed', not '$package $version'"
else
  fail "--version failed: $printed"
fi

step "Desktop entry"
desktop="$unpacked/usr/share/applications/$app_id.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq ': (error|warning):' <<<"$out"; then
  fail "desktop-file-validate: $out"
elif [ -n "$out" ]; then
  echo "$out" # hints only
fi
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$unpacked/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "the desktop entry's icon $icon is not in the hicolor theme"

step "AppStream metainfo"
metainfo="$unpacked/usr/share/metainfo/$app_id.metainfo.xml"
# A warning fails too: it makes software centres drop or misfile the component.
for check in "validate --no-net $metainfo" "validate-tree --no-net $unpacked"; do
  # shellcheck disable=SC2086 # the words of $check are meant to split
  if ! out=$(appstreamcli $check --explain 2>&1) || grep -Eq '^ *[EW]: ' <<<"$out"; then
    fail "appstreamcli $check: $out"
  else
    echo "$out"
  fi
done

step "Manual page"
page="$unpacked/usr/share/man/man1/$package.1.gz"
out=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot format the page"
[ -z "$out" ] || fail "man --warnings: $out"
out=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff cannot format the page"
[ -z "$out" ] || fail "groff -ww: $out"

step "Compressed files: no name or time stamp inside"
while IFS= read -r -d '' gz; do
  mtime=$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')
  flags=$(od -An -tu1 -j3 -N1 "$gz" | tr -d ' ')
  if [ "$mtime" != 0 ] || [ $((flags & 8)) -ne 0 ]; then
    fail "${gz#"$unpacked"} holds a name or time stamp"
  fi
done < <(find "$unpacked" -name '*.gz' -print0)

step "History: the newest release is $version everywhere"
changelog_version=$(sed -n 's/^## \([0-9][^ ]*\).*/\1/p' "$top/CHANGELOG.md" | head -n 1)
[ "$changelog_version" = "$version" ] || fail "CHANGELOG.md's newest release is '$changelog_version'"
metainfo_version=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$metainfo_version" = "$version" ] || fail "the metainfo's newest release is '$metainfo_version'"
debian_version=$(zcat "$unpacked/usr/share/doc/$package/changelog.gz" |
  dpkg-parsechangelog -l - -S Version)
[ "$debian_version" = "$version" ] || fail "the Debian changelog's newest entry is '$debian_version'"

step "lintian"
# Errors fail the check; warnings and the rest are printed, to be weighed.
lintian --display-info --pedantic --fail-on error "$deb" || fail "lintian found errors"

step "cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$installed" >/dev/null
expected=(
  "bin/$package"
  "share/applications/$app_id.desktop"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  "share/metainfo/$app_id.metainfo.xml"
  "share/man/man1/$package.1.gz"
  "share/doc/$package/README.md"
  "share/doc/$package/CHANGELOG.md"
  "share/doc/$package/copyright"
  "share/doc/$package/changelog.gz"
)
for doc in "$top"/docs/*.md; do
  expected+=("share/doc/$package/docs/$(basename "$doc")")
done
for f in "${expected[@]}"; do
  [ -f "$installed/$f" ] || fail "cmake --install put no $f"
done
[ -x "$installed/bin/$package" ] || fail "bin/$package is not executable"
# The package holds exactly what the install puts down.
if ! diff <(cd "$installed" && find . -type f | sort) <(cd "$unpacked/usr" && find . -type f | sort); then
  fail "the package and cmake --install hold different files"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All packaging checks passed: $deb"
