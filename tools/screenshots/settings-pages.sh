#!/usr/bin/env bash
# Pictures of the settings window, one PNG per page.
#   tools/screenshots/settings-pages.sh OUTPUT_FOLDER [BUILD_FOLDER]
# Builds the settings_gallery program (default build folder: build/ of the checkout). Uses $DISPLAY
# when set; otherwise starts Xvfb with openbox on a free display and stops them afterwards.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 OUTPUT_FOLDER [BUILD_FOLDER]" >&2
  exit 2
fi
out=$(realpath -m "$1")
build=${2:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${build:-$src/build}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$src" -B "$build" >/dev/null
fi
cmake --build "$build" --target settings_gallery -j"${TARVIK_JOBS:-$(nproc)}" >/dev/null

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  # Xvfb picks a free display and writes its number to the pipe.
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  read -r n <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$n"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

mkdir -p "$out"
"$build/tests/settings/settings_gallery" "$out"
