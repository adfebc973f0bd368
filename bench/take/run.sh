#!/bin/sh
# The cost of a live take and the memory it leaves, in the real program under Xvfb.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/take/take.mjs
