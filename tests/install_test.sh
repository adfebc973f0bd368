#!/usr/bin/env bash
# The installed desktop entry registers both share-link schemes and points at the installed
# program; the program finds its resources from there.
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
[ -x "$prefix/bin/zorpavello" ] || fail "program not installed"
[ -d "$prefix/share/zorpavello/resources/models" ] || fail "resource folder missing"
head -c 8 "$prefix/share/icons/hicolor/32x32/apps/zorpavello.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "icon is not a PNG"
echo "install test passed"
