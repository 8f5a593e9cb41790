#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! bash scripts/install-deps.sh; then
  echo "test.sh: stopped: the set-up did not finish (its reason above); the tests need every package and the icon font." >&2
  exit 1
fi
BUILD_DIR=${BUILD_DIR:-build}
if ! cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null; then
  echo "test.sh: stopped: configuring the build in $BUILD_DIR failed (cmake's reason above)." >&2
  exit 1
fi
if ! cmake --build "$BUILD_DIR" -j"$(nproc)"; then
  echo "test.sh: stopped: the build failed (the errors above)." >&2
  exit 1
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600
