#!/bin/sh
# The end of a long meeting in the real program under Xvfb: Stop to saved on this computer.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/ending/ending.mjs
