#!/usr/bin/env bash
# Builds Tarvik and runs the whole test suite on a virtual desktop of its own.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_tarvik

trap stop_desktop EXIT
start_desktop
export TARVIK_KEYRING=off

cd "$BUILD_DIR"
status=0
# Tests with windows share one desktop (focus, window placement), and the end-to-end tests
# share the client's fixed ports: those run one at a time, the others in parallel.
ctest --output-on-failure --no-tests=error -j"$(nproc)" -LE 'gui|serial|e2e' || status=1
ctest --output-on-failure --no-tests=error -L 'gui|serial|e2e' || status=1
exit $status
