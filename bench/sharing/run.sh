#!/bin/sh
# Sharing benchmark of the real program under Xvfb: web-process memory while a 2-hour take is shared.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/sharing/sharing.mjs
