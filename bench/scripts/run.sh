#!/bin/sh
# The web UI's script weight: main window and floating bar, the whole build beside (no program is run).
set -e
cd "$(dirname "$0")/../.."
[ -f webui/dist/index.html ] || (cd webui && npm run --silent build -- --logLevel warn)
exec node bench/scripts/scripts.mjs
