#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (extra arguments go to xcbm).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
# The program and what it loads (its libraries and the Access helper), not the test suite.
tools/build.sh xcbm
# The data outlives the build folder: the user's data folder, as the installed program keeps it,
# unless XCBM_HOME (or --home among the arguments) names another.
# (A relative XDG_DATA_HOME is ignored, as the XDG rules say.)
data_home="${XDG_DATA_HOME:-}"
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
export XCBM_HOME="${XCBM_HOME:-$data_home/xcbm}"
mkdir -p "$XCBM_HOME"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under a virtual X server (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/xcbm "$@"
fi
exec build/xcbm "$@"
