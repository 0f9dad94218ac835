#!/usr/bin/env bash
# Pictures of the notification pop-ups, one PNG per kind plus the screen with them stacked.
#   tools/screenshots/notify-popups.sh OUTPUT_FOLDER [BUILD_FOLDER]
# Builds the notify_gallery program (default build folder: build/ of the checkout). Uses $DISPLAY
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
cmake --build "$build" --target notify_gallery -j"$(nproc)" >/dev/null

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  n=45
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  export DISPLAY=":$n"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

mkdir -p "$out"
"$build/tests/notify/notify_gallery" "$out"
