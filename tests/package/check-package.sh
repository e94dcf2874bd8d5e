#!/usr/bin/env bash
# check-package.sh BUILD_DIR SOURCE_DIR: installs the build into a temporary
# prefix, checks its file list and the desktop files with their validators,
# runs the installed program from a moved copy of the tree (it must find its
# characters beside itself), then builds the Debian package, checks its
# control file and unpacks it into a temporary root to compare its files.
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

list_files() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

check_tree() {
  local root=$1 what=$2 files
  files=$(list_files "$root")
  while read -r want; do
    [ -z "$want" ] || grep -qxF "$want" <<<"$files" || fail "$what lacks $want"
  done <"$source/tests/package/files.txt"
  # Nothing outside the program's own places (no tools, tests or headers).
  local stray
  stray=$(grep -vE '^usr/(bin/horavox|share/horavox/characters/[A-Za-z]+\.acs|share/icons/hicolor/(scalable/apps/horavox\.svg|[0-9]+x[0-9]+/apps/horavox\.png)|share/applications/horavox\.desktop|share/metainfo/horavox\.metainfo\.xml|share/man/man1/horavox\.1(\.gz)?|share/doc/horavox/.*)$' <<<"$files" || true)
  [ -z "$stray" ] || fail "$what has files it should not: $stray"
}

# The install tree.
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$tmp/dest" "the install tree"
desktop-file-validate "$tmp/dest/usr/share/applications/horavox.desktop"
# Strict: a warning or a hint fails too, not only an error.
metainfo="$tmp/dest/usr/share/metainfo/horavox.metainfo.xml"
appstreamcli validate --no-net --strict "$metainfo"
[ -s "$tmp/dest/usr/share/doc/horavox/COPYING" ] || fail "the licence is not installed"
# Software centres show the licence from the metainfo: once the source carries
# a licence file, the metainfo must name it.
for licence in LICENSE LICENSE.md LICENSE.txt COPYING COPYING.md; do
  [ -e "$source/$licence" ] || continue
  grep -q '<project_license>[^<]\+</project_license>' "$metainfo" \
    || fail "$licence is there but the metainfo names no project_license"
done
for size in 16 256; do
  identify -format '%wx%h\n' "$tmp/dest/usr/share/icons/hicolor/${size}x${size}/apps/horavox.png" \
    | grep -qx "${size}x${size}" || fail "the ${size} pixel icon has the wrong size"
done
version=$("$tmp/dest/usr/bin/horavox" --version)
[ "$version" = "Horavox 2.2.1" ] || fail "--version printed '$version'"

# Moved elsewhere, the installed program finds the characters beside it.
mv "$tmp/dest/usr" "$tmp/moved"
mkdir -p "$tmp/home/run" && chmod 700 "$tmp/home/run"
(cd "$tmp" && exec env -u HORAVOX_CHARACTERS HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/c" \
   XDG_DATA_HOME="$tmp/home/d" XDG_RUNTIME_DIR="$tmp/home/run" QT_QPA_PLATFORM=offscreen \
   QT_LOGGING_RULES="horavox.agent.debug=true" "$tmp/moved/bin/horavox" >"$tmp/trace" 2>&1) &
program=$!
for _ in $(seq 100); do
  grep -q 'Merlin Show' "$tmp/trace" && break
  kill -0 $program 2>/dev/null || break
  sleep 0.1
done
kill -TERM $program 2>/dev/null || true
wait $program || true
grep -q 'Merlin Show' "$tmp/trace" || fail "the moved program did not show Merlin: $(cat "$tmp/trace")"

# The Debian package.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null
deb=$(ls "$tmp"/pkg/horavox_2.2.1_*.deb)
dpkg-deb --field "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for need in 'libc6 ' libqt6core6 libqt6widgets6 libqt6svg6 libpulse0 \
            libespeak-ng1 libpocketsphinx3 espeak-ng-data pocketsphinx-en-us fonts-liberation fonts-dejavu-core; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
# Sound, the microphone and the single-instance socket need no Qt module beyond these.
for spare in libqt6multimedia6 libqt6network6; do
  if grep -qF "$spare" <<<"$depends"; then fail "Depends has $spare: $depends"; fi
done
dpkg-deb -x "$deb" "$tmp/root"
check_tree "$tmp/root" "the package"
[ "$(list_files "$tmp/root")" = "$(cd "$tmp/moved/.." && list_files "$tmp/moved" | sed 's|^|usr/|')" ] \
  || fail "the package's files differ from the install tree's"
echo "install tree and package checked: $(list_files "$tmp/root" | wc -l) files"
