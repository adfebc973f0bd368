#!/bin/sh
# Recording benchmark of the real program under Xvfb: stop-to-review.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/recording/recording.mjs
