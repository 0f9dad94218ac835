#!/usr/bin/env bash
# Runs one test program on a virtual desktop of its own (Xvfb, a window manager, a tray host)
# and, as root, in a network namespace of its own whose loopback only it uses. Tests with
# windows, and those that start the client with its fixed ports, then run side by side.
#   bash scripts/own-desktop.sh PROGRAM [ARGS...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${TARVIK_OWN_NETNS:-}" != 1 ] && has_own_netns; then
  exec unshare -n env TARVIK_OWN_NETNS=1 bash "${BASH_SOURCE[0]}" "$@"
fi
[ "${TARVIK_OWN_NETNS:-}" = 1 ] && ip link set lo up

# A runtime folder of its own too: the sockets that desktop services keep there (the
# accessibility bus, the keyring) are named by display, and displays are reused.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'stop_desktop; rm -rf "$XDG_RUNTIME_DIR"' EXIT
start_desktop
status=0
"$@" || status=$?
exit "$status"
