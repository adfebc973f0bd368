#!/usr/bin/env bash
# The installed desktop entry registers both share-link schemes and points at the installed
# program, the program finds its resources from there, and the desktop's own validators accept
# the entry (without a hint) and the AppStream description.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
PREFIX=$prefix XDG_DATA_HOME=$prefix/xdg-data XDG_CONFIG_HOME=$prefix/xdg-config \
  "$(dirname "$0")/../scripts/install" "$build" >/dev/null
entry=$prefix/share/applications/zorpavello.desktop
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -qx 'MimeType=x-scheme-handler/zorpavello;x-scheme-handler/pelvarnapp;' "$entry" || fail "schemes not registered"
grep -qx "Exec=\"$prefix/bin/zorpavello\" %u" "$entry" || fail "Exec does not name the installed program"
grep -qx 'StartupWMClass=zorpavello' "$entry" || fail "no StartupWMClass matching the program's windows"
[ -x "$prefix/bin/zorpavello" ] || fail "program not installed"
[ -d "$prefix/share/zorpavello/resources/models" ] || fail "resource folder missing"

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (make setup installs it)"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (make setup installs it)"
metainfo=$prefix/share/metainfo/com.vintrel.pelvarn-desktop.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"

# A PNG of the stated size: the signature, then the width and height of its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
icons=$prefix/share/icons/hicolor
for size in 32 48 128 256; do
  icon=$icons/${size}x${size}/apps/zorpavello.png
  head -c 8 "$icon" | od -An -tx1 | grep -q '89 50 4e 47' || fail "$icon is not a PNG"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
done
grep -q '<svg' "$icons/scalable/apps/zorpavello.svg" || fail "no scalable icon"
echo "install test passed"
