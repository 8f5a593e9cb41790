#!/usr/bin/env bash
# install-deps.sh on a copy of the project without node_modules, with npm pointed at a
# registry that refuses connections: it names npm and the registry, keeps npm's reason, and
# its exit status (2) says the program can go on without the icon font.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts"
cp "$here/install-deps.sh" "$work/root/scripts/"
cp "$here/../package.json" "$work/root/"
[ -f "$here/../package-lock.json" ] && cp "$here/../package-lock.json" "$work/root/"

registry="http://127.0.0.1:9/"
status=0
out="$(env npm_config_registry="$registry" npm_config_cache="$work/cache" npm_config_fetch_retries=0 \
  npm_config_fetch_timeout=5000 npm_config_replace_registry_host=always \
  bash "$work/root/scripts/install-deps.sh" 2>&1)" || status=$?

failures=0
check() {
  if ! grep -qF -- "$1" <<<"$out"; then
    echo "FAIL: the output lacks \"$1\""
    failures=$((failures + 1))
  fi
}
check "could not be fetched by npm from the npm registry $registry"
check "ECONNREFUSED"
check "Run scripts/install-deps.sh again"
if [ "$status" -ne 2 ]; then
  echo "FAIL: exit status $status, expected 2 (only the icon font missing)"
  failures=$((failures + 1))
fi
if [ -e "$work/root/node_modules/material-symbols" ]; then
  echo "FAIL: the font was installed although the registry refused"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "--- output of install-deps.sh (status $status):"
  echo "$out"
  exit 1
fi
echo "install-deps.sh said why it stopped (status 2)"
