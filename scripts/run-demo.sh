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
export TARVIK_SERVICE_URL="http://127.0.0.1:$PORT/"
"$BUILD_DIR/bin/Tarvik"
