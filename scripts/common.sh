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
        -DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=ON -DTARVIK_TEST_HOOKS=ON \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
}

# Fails when a C++ file of the repository differs from what clang-format makes of it.
check_format() {
  (cd "$TARVIK_ROOT" && git ls-files -z '*.cpp' '*.h' '*.cc' | xargs -0 clang-format --dry-run -Werror)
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

# Whether a network namespace of its own can be made here (root, and unshare allowed).
has_own_netns() {
  [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null
}

# selected_test_targets [CTEST_ARGS...]: the build targets of the test programs that the
# arguments choose, one a line (each program's target has its file's name).
selected_test_targets() {
  (cd "$BUILD_DIR" && ctest --show-only=json-v1 "$@") | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
names = set()
for test in json.load(sys.stdin).get("tests", []):
    for arg in test.get("command", []):
        if os.path.realpath(arg).startswith(build + os.sep):
            names.add(os.path.basename(arg))
print("\n".join(sorted(names)))' "$BUILD_DIR"
}

# Starts Xvfb with a window manager and a tray host on a display of its own; sets DISPLAY.
DESKTOP_PIDS=()
start_desktop() {
  # The display's number is ours to choose: Xvfb takes no lock for it, and -displayfd alone
  # picks the first number free in this network namespace, so desktops of other namespaces
  # would get the same one and share its socket's path and its compiled keymap's file (a
  # server dies or answers for another). A number is taken by a lock held while this shell
  # lives; -displayfd still says when the server is ready.
  local fifo n ready lock_fd pid tries=0
  n=$((100 + RANDOM % 800))
  while :; do
    if [ $((tries += 1)) -gt 50 ]; then
      echo "start_desktop: no display could be started" >&2
      return 1
    fi
    exec {lock_fd}>"/tmp/tarvik-display-$n.lock"
    if flock -n "$lock_fd"; then
      fifo=$(mktemp -u)
      mkfifo "$fifo"
      Xvfb ":$n" -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
      pid=$!
      ready=""
      read -r ready <"$fifo" || true
      rm -f "$fifo"
      if [ "$ready" = "$n" ]; then
        DESKTOP_PIDS+=("$pid")
        break
      fi
      wait "$pid" 2>/dev/null || true
    fi
    exec {lock_fd}>&-
    n=$((n >= 999 ? 100 : n + 1))
  done
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  # Wait until the window manager runs (it then names itself on the root window): under load
  # it may take a while, and activating a window needs it.
  for _ in $(seq 100); do
    timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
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
