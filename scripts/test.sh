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
# Tests that own the desktop's focus, fixed ports or the single-instance lock run one at a time.
ctest --output-on-failure -j"$(nproc)" -LE 'serial|e2e' || status=1
ctest --output-on-failure -L 'serial|e2e' || status=1
exit $status
