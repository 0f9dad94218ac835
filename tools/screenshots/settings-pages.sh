#!/usr/bin/env bash
# Pictures of the settings window, one PNG per page.
#   tools/screenshots/settings-pages.sh OUTPUT_FOLDER [BUILD_FOLDER]
# Builds the settings_gallery program (default build folder: build/ of the checkout). Uses $DISPLAY
# when set; otherwise starts the test desktop (Xvfb, openbox, trayer) and stops it afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

if [[ $# -lt 1 ]]; then
  echo "usage: $0 OUTPUT_FOLDER [BUILD_FOLDER]" >&2
  exit 2
fi
out=$(realpath -m "$1")
BUILD_DIR=$(realpath -m "${2:-$BUILD_DIR}")

[[ -f $BUILD_DIR/CMakeCache.txt ]] || cmake -S "$TARVIK_ROOT" -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target settings_gallery -j"$TARVIK_JOBS" >/dev/null

if [[ -z ${DISPLAY:-} ]]; then
  trap stop_desktop EXIT
  start_desktop
fi
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

mkdir -p "$out"
"$BUILD_DIR/tests/settings/settings_gallery" "$out"
