#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing (and prints nothing) when all are present.
set -euo pipefail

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
npm_fonts() {
  local root; root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  [ -d "$root/node_modules/material-symbols" ] && return 0
  (cd "$root" && if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --silent; else npm install --no-audit --no-fund --silent; fi)
}

if [ ${#missing[@]} -eq 0 ]; then npm_fonts; exit 0; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
npm_fonts
