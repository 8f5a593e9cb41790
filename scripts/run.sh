#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
#
# Without VARDELO_SERVER_LIST_HOST the application is pointed at the loopback Kaplet server
# of the tests (testing/kaplet_server), started here in the background with its default
# data: the server list with the server "Tessmoor", the password user alice / alice-pass and
# an OpenID provider of its own. The server stops when the application exits.
# The same branch starts the loopback sync agent of the tests (testing/sync_agent) on
# 127.0.0.1:10410, where the built-in agent "Local" points, with its default data: two
# sources with their items, agent and source errors, connectors and converters. When that
# port is taken (a real agent may run there) it goes on without it. It stops on exit too.
# With VARDELO_SERVER_LIST_HOST=https://host the application reads the server list of that
# host instead and no loopback server is started.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
deps_status=0
# A registry that refused the icon font is asked again only for a new build folder.
VARDELO_FONT_STAMP="$BUILD_DIR/icon-font-refused" bash scripts/install-deps.sh || deps_status=$?
if [ "$deps_status" -eq 2 ]; then
  echo "run.sh: going on without the icon font (its reason above)." >&2
elif [ "$deps_status" -ne 0 ]; then
  echo "run.sh: stopped: the set-up did not finish (status $deps_status, its reason above)." >&2
  exit "$deps_status"
fi
# A build folder already configured for this source is left as it is: its build step runs the
# configure again by itself when a CMakeLists.txt changed.
configured_here() {
  local cache="$BUILD_DIR/CMakeCache.txt"
  [ -f "$cache" ] && [ -f "$BUILD_DIR/build.ninja" ] || return 1
  grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd -P)" "$cache" && grep -qxF "CMAKE_GENERATOR:INTERNAL=Ninja" "$cache"
}
if ! configured_here; then
  if ! cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null; then
    echo "run.sh: stopped: configuring the build in $BUILD_DIR failed (cmake's reason above)." >&2
    exit 1
  fi
fi
if ! cmake --build "$BUILD_DIR" -j"$(nproc)"; then
  echo "run.sh: stopped: the build failed (the errors above); fix them and run scripts/run.sh again." >&2
  exit 1
fi
APP="$BUILD_DIR/app/vardelo"
if [ ! -x "$APP" ]; then
  echo "The application is not part of this build yet; libraries and tests were built in $BUILD_DIR."
  exit 0
fi

# The web view's browser engine refuses to run as root inside its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ -n "${VARDELO_SERVER_LIST_HOST:-}" ]; then
  exec "$APP" "$@"
fi

DEMO_DIR=$(mktemp -d)
SERVER_PID=
AGENT_PID=
stop_server() {
  for pid in "$SERVER_PID" "$AGENT_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$DEMO_DIR"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# 127.0.0.1 only, on a free port that the server prints as its first line.
/usr/bin/python3 testing/kaplet_server/kaplet_server.py --serve-forever --port "${VARDELO_DEMO_PORT:-0}" \
  >"$DEMO_DIR/port" 2>"$BUILD_DIR/demo_server.log" &
SERVER_PID=$!
PORT=
for _ in $(seq 1 100); do
  PORT=$(head -n 1 "$DEMO_DIR/port" 2>/dev/null || true)
  [ -n "$PORT" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "The loopback Kaplet server did not start; see $BUILD_DIR/demo_server.log" >&2
  exit 1
fi

# The demo sync agent on the built-in agent's port; it prints the port once it listens.
# It starts while the demo data is loaded.
AGENT_PORT=10410
/usr/bin/python3 testing/sync_agent/sync_agent.py --serve-forever --port "$AGENT_PORT" \
  >"$DEMO_DIR/agent_port" 2>"$BUILD_DIR/demo_sync_agent.log" &
AGENT_PID=$!

# Demo datasets with files for every viewer: HDF5 and netCDF plots, images, PDF, HTML,
# Markdown, a notebook, code, JSON and text.
if ! /usr/bin/python3 testing/kaplet_server/demo_seed.py --port "$PORT" >>"$BUILD_DIR/demo_server.log" 2>&1; then
  echo "The demo data could not be loaded; see $BUILD_DIR/demo_server.log" >&2
fi

AGENT_UP=
for _ in $(seq 1 100); do
  if [ -n "$(head -n 1 "$DEMO_DIR/agent_port" 2>/dev/null || true)" ]; then AGENT_UP=1; break; fi
  kill -0 "$AGENT_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$AGENT_UP" ]; then
  echo "Demo sync agent at http://127.0.0.1:$AGENT_PORT/ (log: $BUILD_DIR/demo_sync_agent.log); the page \"Sync Agent\" shows its sources."
else
  kill "$AGENT_PID" 2>/dev/null || true
  AGENT_PID=
  echo "Port $AGENT_PORT is taken (or the demo sync agent did not start; see $BUILD_DIR/demo_sync_agent.log):"
  echo "going on without the demo sync agent; the page \"Sync Agent\" talks to whatever listens there."
fi

export VARDELO_SERVER_LIST_HOST="http://127.0.0.1:$PORT"
# The same server publishes the two package catalogues of the sync settings.
export VARDELO_PACKAGE_CATALOGUE_HOST="${VARDELO_PACKAGE_CATALOGUE_HOST:-http://127.0.0.1:$PORT}"
echo "Loopback Kaplet server at $VARDELO_SERVER_LIST_HOST (log: $BUILD_DIR/demo_server.log)."
echo "Choose the server \"Tessmoor\", then sign in as alice with the password alice-pass"
echo "(or use \"Loopback ID Login\", which signs in alice through the browser)."
"$APP" "$@"
