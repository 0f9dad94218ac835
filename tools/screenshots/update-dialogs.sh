#!/usr/bin/env bash
# Pictures of the update's dialogs in the real client against the demo service: the update
# offer, the progress dialog (ordinary and forced), the redirect question and the overwrite
# question, one PNG each.
#   tools/screenshots/update-dialogs.sh OUTPUT_FOLDER [BUILD_FOLDER]
# Uses $DISPLAY when set; otherwise starts a virtual desktop (scripts/common.sh) and stops it.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 OUTPUT_FOLDER [BUILD_FOLDER]" >&2
  exit 2
fi
out=$(realpath -m "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$src/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$src" -B "$build" -DTARVIK_TEST_HOOKS=ON >/dev/null
fi
cmake --build "$build" --target Tarvik TarvikCefRender -j"$(nproc)" >/dev/null

pids=()
tarvik_pid=
work=$(mktemp -d)
cleanup() {
  [[ -n $tarvik_pid ]] && kill -- "-$tarvik_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  source "$src/scripts/common.sh"
  start_desktop
  pids+=("${DESKTOP_PIDS[@]}")
fi

python3 -u "$src/tools/demo-service/demo_service.py" --port 0 --manifest current >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/service.log" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^demo service listening on //p' "$work/service.log")
key=$(curl -sSf "${base}installers/publisher.pub")

# manifest URL_PATH [force]: the update the service offers next.
manifest() {
  local flag=${2:-}
  curl -sSf -H 'Content-Type: application/json' -d "{\"manifest\": {\"version\": {\"linux\": {\"latest-version\": \"1.9.5\",
    \"updateflag\": \"$flag\", \"update-url\": \"{base}installers/$1\"}}}}" "${base}api/manifest" >/dev/null
}

# start_client: a fresh user whose download folder is $home/Downloads.
start_client() {
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/Downloads" "$home/.config/BREVANTA" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '[DownloadSettings]\ndownloadPath=%s\n' "$home/Downloads" >"$home/.config/BREVANTA/Tarvik.conf"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" TARVIK_KEYRING=off \
      TARVIK_SERVICE_URL="$base" TARVIK_UPDATE_PUBLIC_KEY="$key" \
      TARVIK_DEMO_INSTALLER_MARKER="$home/installer-ran.txt" \
      ${QTWEBENGINE_DISABLE_SANDBOX:+QTWEBENGINE_DISABLE_SANDBOX=1} \
      setsid "$build/bin/Tarvik" >"$home/tarvik.log" 2>&1 &
  tarvik_pid=$!
}
stop_client() {
  kill -- "-$tarvik_pid" 2>/dev/null || true
  sleep 1
  tarvik_pid=
}
# window TITLE: waits for the client's viewable window with exactly that title.
window() {
  local id
  for _ in $(seq 300); do
    for id in $(xdotool search --all --onlyvisible --pid "$tarvik_pid" --name . 2>/dev/null); do
      [[ $(xdotool getwindowname "$id") == "$1" ]] && { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  echo "no window \"$1\"" >&2
  return 1
}
shoot() { # shoot WINDOW NAME
  sleep 1.5
  import -frame -window "$1" "$out/$2.png"
  echo "$out/$2.png"
}
press() { xdotool windowactivate --sync "$1" key "$2"; }

[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p "$out"

manifest slow/tarvik-setup-1.9.5.sh
start_client
offer=$(window "升级提醒")
shoot "$offer" update-offer
press "$offer" Return
shoot "$(window "新版本 1.9.5 下载进度")" progress-ordinary
stop_client

manifest slow/tarvik-setup-1.9.5.sh force
start_client
shoot "$(window "新版本 1.9.5 下载进度")" progress-forced
stop_client

manifest redirect/tarvik-setup-1.9.5.sh
start_client
press "$(window "升级提醒")" Return
shoot "$(window "重定向")" redirect-question
stop_client

manifest tarvik-setup-1.9.5.sh
start_client
echo "an older download" >"$home/Downloads/tarvik-setup-1.9.5.sh"
press "$(window "升级提醒")" Return
shoot "$(window "是否覆盖已存在的 1.9.5 文件")" overwrite-question
stop_client
