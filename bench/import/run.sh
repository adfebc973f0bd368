#!/bin/sh
# Import benchmarks of the real program under Xvfb: a two-hour WAV uploaded, saved locally and
# saved to a drive, with the peak memory of the web process and of the shell as ratios to the
# file's size, and the chunked upload's time against curl posting the same chunks.
set -e
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/import/import.mjs
