# Shared by the scripts in this folder: root detection, package install and the build.
set -euo pipefail

TARVIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${TARVIK_BUILD_DIR:-$TARVIK_ROOT/build}
# Build and test jobs: all of the machine unless TARVIK_JOBS says otherwise.
TARVIK_JOBS=${TARVIK_JOBS:-$(nproc)}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages listed in scripts/packages.txt that are not installed yet.
install_packages() {
  local missing=()
  local pkg
  while read -r pkg; do
    [ -z "$pkg" ] || [ "${pkg:0:1}" = "#" ] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$TARVIK_ROOT/scripts/packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  fi
}

# Configures build/ for tests and the demo (the environment may replace the publisher key).
# CMake's file API then lists every file the configure step read, which the package check
# maps to packages.
configure_tarvik() {
  mkdir -p "$BUILD_DIR/.cmake/api/v1/query"
  touch "$BUILD_DIR/.cmake/api/v1/query/cmakeFiles-v1"
  cmake -S "$TARVIK_ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=ON -DTARVIK_TEST_HOOKS=ON
}

# Fails when the build uses a package that scripts/packages.txt neither lists nor pulls in.
check_packages() {
  python3 "$TARVIK_ROOT/scripts/check-packages.py" "$BUILD_DIR"
}

# build_tarvik [TARGET...]: builds the targets (all when none given) in the configured build/.
build_tarvik() {
  local targets=()
  local target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$BUILD_DIR" -j"$TARVIK_JOBS" "${targets[@]}"
}

# Starts Xvfb with a window manager and a tray host on a free display; sets DISPLAY.
DESKTOP_PIDS=()
start_desktop() {
  # Xvfb picks a free display itself and writes its number to the pipe: two runs at once
  # never race for the same one.
  local fifo n
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  read -r n <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  sleep 0.5
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  # Wait until the tray host has mapped its window (it then owns the tray selection).
  for _ in $(seq 50); do
    xdotool search --classname trayer >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  start_sound_server
}

# A PulseAudio server with a null sink, as a desktop has one: the notice sound really plays.
# Its socket is private to this desktop; PULSE_SERVER points every client at it.
start_sound_server() {
  local dir
  dir=$(mktemp -d)
  HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disable-shm=yes -L module-null-sink -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  export PULSE_SERVER="unix:$dir/native"
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
}

stop_desktop() {
  local pid
  for pid in "${DESKTOP_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
}

# The client's fixed ports (web channel, remote debugging): says which process holds any of
# them and fails, since the tests would meet that process instead of the client under test.
report_taken_ports() {
  local taken
  taken=$(ss -Htlnp 2>/dev/null | awk '$4 ~ /:(34667|34767|34867|34567)$/' || true)
  if [ -n "$taken" ]; then
    echo "The ports that the tests need are taken:" >&2
    echo "$taken" >&2
    return 1
  fi
}
