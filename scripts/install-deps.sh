#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, and the icon
# font from the npm registry. Idempotent: does nothing (and prints nothing) when all are present.
# Run directly it always asks npm for a missing font; VARDELO_FONT_STAMP (see npm_fonts) makes a
# refusal stick until the stamp goes.
#
# Exit status: 0 when everything is in place; 1 when a Debian package step failed (nothing
# can be built: the message says what to do); 2 when only the icon font could not be fetched
# (the program builds and runs, some icons blank; the tests need the font).
set -euo pipefail

# Every failure says what failed and how to go on; nothing stops without a word.
trap 'status=$?; echo "install-deps.sh: stopped at line $LINENO (status $status): $BASH_COMMAND" >&2' ERR

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libicu-dev zlib1g-dev uuid-dev libssl-dev
  libspdlog-dev libfmt-dev libzip-dev libjpeg-dev libpng-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-webengine-dev qt6-pdf-dev qt6-svg-dev
  qt6-networkauth-dev qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite libqt6opengl6-dev
  libgl-dev libxkbcommon-dev
  libhdf5-dev hdf5-tools netcdf-bin nco
  libxtensor-dev xtl-dev gemmi-dev
  python3 python3-numpy python3-h5py python3-netcdf4
  xvfb xauth xdotool curl openssl
  nodejs fonts-material-design-icons-iconfont fonts-materialdesignicons-webfont fonts-inconsolata
)

# Debian's npm only where no npm came with the installed Node.js.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

# One query for all of them (one per package takes seconds); unknown names print nothing.
declare -A installed=()
while read -r name want ok state; do
  [ "$want $ok $state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
  fi
done
# The icon fonts Debian lacks, from the project's package.json into node_modules/.
# npm's own reason is printed with the registry it tried. A refusal is remembered in
# VARDELO_FONT_STAMP when that names a file (run.sh keeps it in the build folder), so that
# later starts do not wait on the registry again; a new build folder asks again.
npm_fonts() {
  local root; root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  [ -d "$root/node_modules/material-symbols" ] && return 0
  local stamp="${VARDELO_FONT_STAMP:-}"
  if [ -n "$stamp" ] && [ -f "$stamp" ]; then
    {
      echo "The icon font (npm package material-symbols) is missing; npm was not asked again: the registry refused at the last try ($(head -n 1 "$stamp"))."
      echo "The program builds and runs without it, with some icons blank. To ask again, remove $stamp (or build in a new folder), or run scripts/install-deps.sh."
    } >&2
    return 2
  fi
  # Said before npm starts: without a network it waits for its time-out first.
  echo "Fetching the icon font (npm package material-symbols) with npm; without a network this ends after a short wait."
  local log; log="$(mktemp)"
  local status=0
  # A short network wait unless the caller set its own: npm's defaults retry for over a minute.
  (cd "$root" &&
    export npm_config_fetch_retries="${npm_config_fetch_retries:-1}" \
      npm_config_fetch_retry_mintimeout="${npm_config_fetch_retry_mintimeout:-2000}" \
      npm_config_fetch_retry_maxtimeout="${npm_config_fetch_retry_maxtimeout:-4000}" \
      npm_config_fetch_timeout="${npm_config_fetch_timeout:-20000}" &&
    if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi) \
    >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    local registry; registry="$(cd "$root" && npm config get registry 2>/dev/null || echo "(unknown)")"
    {
      echo "The icon font (npm package material-symbols) could not be fetched by npm from the npm registry $registry (npm exit status $status). npm said:"
      # Its reason, without the stack of where npm noticed it.
      grep -Ev '^npm (error|ERR!)[[:space:]]+at |^[[:space:]]*$' "$log" | head -n 8 | sed 's/^/  /'
      echo "The program builds and runs without it, with some icons blank; the tests need it."
      echo "Run scripts/install-deps.sh again once the registry can be reached (npm config get registry names it)."
    } >&2
    if [ -n "$stamp" ]; then
      mkdir -p "$(dirname "$stamp")" 2>/dev/null || true
      echo "registry $registry, npm exit status $status, $(date -u '+%Y-%m-%d %H:%M UTC')" >"$stamp" 2>/dev/null || true
    fi
    rm -f "$log"
    return 2
  fi
  [ -n "$stamp" ] && rm -f "$stamp"
  rm -f "$log"
}

if [ ${#missing[@]} -eq 0 ]; then
  trap - ERR
  npm_fonts || exit $?
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing and sudo is not installed: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}), then run this script again." >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
trap - ERR
if ! $SUDO apt-get update -qq; then
  echo "apt-get update failed (see above): the Debian package lists could not be read. Check the network and /etc/apt/sources.list, then run scripts/install-deps.sh again." >&2
  exit 1
fi
apt_log="$(mktemp)"
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$apt_log" 2>&1; then
  cat "$apt_log" >&2
  rm -f "$apt_log"
  echo "apt-get install failed for some of: ${missing[*]} (apt's reason above). Install them by hand or fix the package sources, then run scripts/install-deps.sh again." >&2
  exit 1
fi
rm -f "$apt_log"
npm_fonts || exit $?
