#!/usr/bin/env bash
# Configures and builds everything with CMake and Ninja.
# BUILD_DIR (default build) and TB_SANITIZE=ON select the tree and the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DTB_SANITIZE=${TB_SANITIZE:-OFF} -DTB_BENCH=${TB_BENCH:-ON} >/dev/null
ninja -C "$BUILD_DIR" ${NINJA_FLAGS:-}
