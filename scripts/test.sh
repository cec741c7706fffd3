#!/usr/bin/env bash
# The whole test run on a fresh machine: install the packages, build, run every test.
# The keychain tests need a Secret Service, so everything runs inside a private D-Bus
# session with an unlocked gnome-keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
if [ "${TB_SANITIZE:-OFF}" = ON ]; then export TB_BENCH=OFF; fi
bash scripts/build.sh
exec dbus-run-session -- bash scripts/with-keyring.sh \
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 ${CTEST_FLAGS:-}
