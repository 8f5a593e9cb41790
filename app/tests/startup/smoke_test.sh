#!/usr/bin/env bash
# Starts the real program under a virtual X server in a folder of its own, checks that it
# stays up and writes both logs, then ends it the way the system would.
set -uo pipefail
BIN=$(readlink -f "${1:?path of the vardelo program}")
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
export LOCALAPPDATA="$ROOT/local" HOME="$ROOT/home" XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
unset QT_QPA_PLATFORM
mkdir -p "$HOME"
BASE="$LOCALAPPDATA/halvane/kaplet"
LOGS="$BASE/logs"
SETTINGS="$XDG_CONFIG_HOME/halvane/vardelo/settings.json"

fail() { echo "FAIL: $*"; echo "--- program output"; cat "$ROOT/out.txt" 2>/dev/null; exit 1; }

start() {
  xvfb-run -a "$BIN" >"$ROOT/out.txt" 2>&1 &
  RUNNER=$!
  # The virtual X server comes first; on a busy machine it can take a while. The limits
  # here only end a program that hangs.
  APP=
  for _ in $(seq 1 1200); do
    APP=$(pgrep -P "$RUNNER" -x vardelo | head -1)
    [ -n "$APP" ] && break
    kill -0 "$RUNNER" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$APP" ] || fail "no program process found"
  # Ready once the caller's condition holds; it must be one this start brings about, not a
  # file an earlier start left.
  local ready=
  for _ in $(seq 1 1200); do
    if eval "$1"; then ready=1; break; fi
    kill -0 "$RUNNER" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$ready" ] || fail "the program did not get ready ($1)"
  sleep 2
  kill -0 "$RUNNER" 2>/dev/null || fail "the program did not stay up"
}

stop() {
  kill -TERM "$APP"
  for _ in $(seq 1 600); do kill -0 "$RUNNER" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$RUNNER" 2>/dev/null; then kill -KILL "$APP" 2>/dev/null; fail "the program did not end on SIGTERM"; fi
  wait "$RUNNER" || fail "the program ended with a failure code"
  grep -q "database disconnected" "$ROOT/out.txt" || fail "the database was not closed on exit"
}

# First start: folders, record log, stores.
start '[ -f "$BASE/nosql/prefs_store/prefs.db" ]'
# A link given to a second start goes to the running program, which takes it.
QT_QPA_PLATFORM=offscreen timeout 120 "$BIN" "vardelo://smoke/dataset/0f8fad5b-d9cb-469f-a165-70867728950e" \
  || fail "a second start did not hand its link over"
[ "$(pgrep -P "$RUNNER" -x vardelo | wc -l)" = 1 ] || fail "a second program is running"
stop
ls "$LOGS"/*_vardelo.txt >/dev/null 2>&1 || fail "no record log"
name=$(basename "$(ls "$LOGS"/*_vardelo.txt | head -1)")
[[ $name =~ ^[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_vardelo\.txt$ ]] || fail "record log name $name"
[ -d "$BASE/user_data'hive_store" ] || fail "no plot-state store folder"
[ -f "$BASE/nosql/prefs_store/prefs.db" ] || fail "no preference store"
[ "$(stat -c %a "$BASE")" = 700 ] || fail "the base folder is readable by others"
[ "$(stat -c %a "$BASE/nosql/prefs_store/prefs.db")" = 600 ] || fail "the preference store is readable by others"
[ -f "$XDG_DATA_HOME/applications/vardelo-url-handler.desktop" ] || fail "no URL scheme entry"

# Second start with a damaged settings file: the program stays up, shows the failure and
# writes it to the application log.
mkdir -p "$(dirname "$SETTINGS")"
echo "{ damaged" >"$SETTINGS"
start 'grep -qs "The settings store could not be opened" "$LOGS"/*_vardelo_APP.log'
stop
ls "$LOGS"/*_vardelo_APP.log >/dev/null 2>&1 || fail "no application log"
name=$(basename "$(ls "$LOGS"/*_vardelo_APP.log | head -1)")
[[ $name =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_vardelo_APP\.log$ ]] || fail "application log name $name"
grep -q "^vardelo version: " "$LOGS/$name" || fail "no version line in the application log"
grep -q "^UTC time: .* - local time: .* - timestamp: [0-9]*$" "$LOGS/$name" || fail "no time line"
[ "$(ls "$LOGS"/*_vardelo.txt | wc -l)" -ge 1 ] || fail "record logs lost"
echo "smoke test passed"
