#!/usr/bin/env bash
# Builds Tarvik and runs the whole test suite on a virtual desktop of its own.
# Arguments go to CTest: `bash scripts/test.sh -L notify` or `-R e2e_logins` runs just those.
# A first argument --no-setup skips the package install, the configure step, the package
# check and the format check (for the inner loop on an already configured build/); it still
# builds, only what the chosen tests need when CTest arguments are given, and runs.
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
  if has_own_netns; then
    # Each test with windows or the client's fixed ports has a desktop and a network of its
    # own (scripts/own-desktop.sh): all run side by side.
    ctest --output-on-failure --no-tests=error -j"$TARVIK_JOBS" "$@" || status=1
  elif [ $# -gt 0 ]; then
    # Without a network of their own the end-to-end tests would meet on the client's ports:
    # a chosen subset, which may hold some, runs one test at a time.
    ctest --output-on-failure --no-tests=error "$@" || status=1
  else
    ctest --output-on-failure --no-tests=error -j"$TARVIK_JOBS" -LE 'serial|e2e' || status=1
    ctest --output-on-failure --no-tests=error -L 'serial|e2e' || status=1
  fi
  if [ $# -eq 0 ]; then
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
  check_format
  configure_tarvik
  check_packages
elif [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  echo "test: $BUILD_DIR is not configured; run once without --no-setup" >&2
  exit 1
fi
if [ "$SETUP" = 0 ] && [ $# -gt 0 ]; then
  mapfile -t targets < <(selected_test_targets "$@")
  [ ${#targets[@]} -gt 0 ] && build_tarvik "${targets[@]}"
else
  build_tarvik
fi

if has_own_netns; then
  # The client's ports are fixed: a network namespace of the suite's own keeps a Tarvik that
  # already runs on this machine (or a second test run) out of the tests' way.
  exec unshare -n env TARVIK_IN_NETNS=1 bash "${BASH_SOURCE[0]}" "$@"
fi
report_taken_ports || exit 1
run_suite "$@"
