#!/usr/bin/env bash
# Builds Tarvik and starts it against the bundled demo service on this machine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_tarvik
build_tarvik Tarvik TarvikCefRender

PORT=${TARVIK_DEMO_PORT:-8765}
python3 "$TARVIK_ROOT/tools/demo-service/demo_service.py" --port "$PORT" &
DEMO_PID=$!
trap 'kill $DEMO_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 - "$PORT" <<'PY' && break
import sys, urllib.request
try:
    urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=0.2)
except Exception:
    sys.exit(1)
PY
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: starting a virtual desktop (Xvfb) for Tarvik."
  start_desktop
  trap 'kill $DEMO_PID 2>/dev/null || true; stop_desktop' EXIT
  echo "Tarvik runs on DISPLAY=$DISPLAY"
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# The demo signs its installers with a key made at its start; this build (TARVIK_TEST_HOOKS)
# takes the publisher key from the environment.
TARVIK_UPDATE_PUBLIC_KEY=$(python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=30).read().decode())' \
                           "http://127.0.0.1:$PORT/installers/publisher.pub")
export TARVIK_UPDATE_PUBLIC_KEY
export TARVIK_SERVICE_URL="http://127.0.0.1:$PORT/"
"$BUILD_DIR/bin/Tarvik"
