#!/usr/bin/env bash
# Ends the real program with SIGTERM at several moments of its start-up; each time it must
# end with code 0 after closing the local database.
set -uo pipefail
BIN=$(readlink -f "${1:?path of the vardelo program}")
shift
DELAYS=("$@")
[ ${#DELAYS[@]} -gt 0 ] || DELAYS=(0 0.2 0.5 1)
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
unset QT_QPA_PLATFORM

# Inside the virtual X server: start the program, wait until it runs its own code (it has
# taken over SIGTERM, bit 15 of the caught signals), wait the delay, end it, report its code.
INNER='
bin=$1; out=$2; delay=$3; codefile=$4
"$bin" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 2000); do
  mask=$(awk "/^SigCgt:/ {print \$2}" /proc/$pid/status 2>/dev/null)
  [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ] && break
  sleep 0.005
done
sleep "$delay"
kill -TERM $pid
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo hung >"$codefile"; exit 0; fi
wait $pid
echo $? >"$codefile"
'

status=0
for delay in "${DELAYS[@]}"; do
  run="$ROOT/run_$delay"
  mkdir -p "$run/home"
  LOCALAPPDATA="$run/local" HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
    xvfb-run -a bash -c "$INNER" inner "$BIN" "$run/out.txt" "$delay" "$run/code"
  code=$(cat "$run/code" 2>/dev/null || echo none)
  if [ "$code" != 0 ]; then
    echo "FAIL: SIGTERM $delay s after start: the program ended with code $code"; status=1
  elif ! grep -q "database disconnected" "$run/out.txt"; then
    echo "FAIL: SIGTERM $delay s after start: the database was not closed"; status=1
  else
    echo "ok: SIGTERM $delay s after start"
  fi
  [ "$code" = 0 ] && grep -q "database disconnected" "$run/out.txt" || { echo "--- output"; cat "$run/out.txt"; }
done
exit $status
