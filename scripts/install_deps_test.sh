#!/usr/bin/env bash
# install-deps.sh on a copy of the project without node_modules, with npm pointed at a
# registry that refuses connections: it names npm and the registry, keeps npm's reason, and
# its exit status (2) says the program can go on without the icon font. Its first line comes
# before npm is called, npm's network wait is short, and a second start with the refusal noted
# does not call npm again.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts"
cp "$here/install-deps.sh" "$work/root/scripts/"
cp "$here/../package.json" "$work/root/"
[ -f "$here/../package-lock.json" ] && cp "$here/../package-lock.json" "$work/root/"

registry="http://127.0.0.1:9/"
# npm as found on PATH, behind a stand-in that notes each call in the same file the script
# writes to, so the order of the script's lines and npm's calls can be read back.
real_npm="$(command -v npm)"
mkdir -p "$work/bin"
cat >"$work/bin/npm" <<EOF_NPM
#!/usr/bin/env bash
echo "<npm called: \$*>" >>"$work/out"
exec "$real_npm" "\$@"
EOF_NPM
chmod +x "$work/bin/npm"
stamp="$work/build/icon-font-refused"
start() {
  : >"$work/out"
  status=0
  env PATH="$work/bin:$PATH" npm_config_registry="$registry" npm_config_cache="$work/cache" \
    npm_config_replace_registry_host=always VARDELO_FONT_STAMP="$stamp" \
    bash "$work/root/scripts/install-deps.sh" >>"$work/out" 2>&1 || status=$?
  out="$(cat "$work/out")"
}
start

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
first="$(head -n 1 "$work/out")"
case "$first" in
  "Fetching the icon font (npm package material-symbols) with npm"*) ;;
  *) echo "FAIL: the first line is \"$first\", not the notice of the fetch before npm runs"
     failures=$((failures + 1)) ;;
esac
if ! grep -q "^<npm called: ci\|^<npm called: install" "$work/out"; then
  echo "FAIL: npm was not asked for the font"
  failures=$((failures + 1))
fi
if [ ! -f "$stamp" ]; then
  echo "FAIL: the refusal was not noted in $stamp"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "--- output of install-deps.sh (status $status):"
  echo "$out"
  exit 1
fi
first_out="$out"

# A second start with the refusal noted: npm is not called, the status and the reason stay.
start
if grep -q "^<npm called" "$work/out"; then
  echo "FAIL: the second start called npm again"
  failures=$((failures + 1))
fi
if [ "$status" -ne 2 ]; then
  echo "FAIL: the second start ended with status $status, expected 2"
  failures=$((failures + 1))
fi
check "npm was not asked again"
check "remove $stamp"
if [ "$failures" -ne 0 ]; then
  echo "--- output of the first start:"
  echo "$first_out"
  echo "--- output of the second start (status $status):"
  echo "$out"
  exit 1
fi
echo "install-deps.sh said why it stopped (status 2), before npm ran, and did not ask npm again"
