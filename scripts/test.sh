#!/usr/bin/env bash
# Builds Tarvik and runs the whole test suite on a virtual desktop of its own.
# Arguments go to CTest: `bash scripts/test.sh -L notify` or `-R e2e_logins` runs just those.
# A first argument --no-setup skips the package install, the configure step and the package
# check (for the inner loop on an already configured build/); it still builds and runs.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SETUP=1
if [ "${1:-}" = --no-setup ]; then
  SETUP=0
  shift
fi

# run_suite [CTEST_ARGS...]: the desktop, then the tests; returns non-zero when any failed.
run_suite() {
  trap stop_desktop EXIT
  start_desktop
  export TARVIK_KEYRING=off
  # The client follows an English locale; the tests read its Chinese texts.
  export LC_ALL=C.UTF-8
  cd "$BUILD_DIR"
  local status=0
  if [ $# -gt 0 ]; then
    # A chosen subset runs one test at a time: it may mix desktop tests with the others.
    ctest --output-on-failure --no-tests=error "$@" || status=1
  else
    # Tests with windows share one desktop (focus, window placement), and the end-to-end tests
    # share the client's fixed ports: those run one at a time, the others in parallel.
    ctest --output-on-failure --no-tests=error -j"$TARVIK_JOBS" -LE 'gui|serial|e2e' || status=1
    ctest --output-on-failure --no-tests=error -L 'gui|serial|e2e' || status=1
    # Each fuzz target for a few seconds: one that no longer builds or crashes at once fails.
    bash "$TARVIK_ROOT/scripts/fuzz.sh" 10 || status=1
  fi
  return $status
}

if [ "${TARVIK_IN_NETNS:-}" = 1 ]; then
  # Inside the private network namespace: only the loopback, which starts down.
  ip link set lo up
  run_suite "$@"
  exit $?
fi

if [ "$SETUP" = 1 ]; then
  install_packages
  configure_tarvik
  check_packages
elif [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  echo "test: $BUILD_DIR is not configured; run once without --no-setup" >&2
  exit 1
fi
build_tarvik

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  # The client's ports are fixed: a network namespace of the suite's own keeps a Tarvik that
  # already runs on this machine (or a second test run) out of the tests' way.
  exec unshare -n env TARVIK_IN_NETNS=1 bash "${BASH_SOURCE[0]}" "$@"
fi
report_taken_ports || exit 1
run_suite "$@"
