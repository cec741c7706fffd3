#!/usr/bin/env bash
# A walk through tamborel against the emulator's demo store (Linen & Loom): no
# account, no network, nothing written outside a temporary directory.
#
#   scripts/demo.sh [BUILD_DIR]        BUILD_DIR defaults to ./build
#
# TAMBOREL_BIN and TAMBOREL_EMULATOR_BIN override the two executables.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tamborel_bin=${TAMBOREL_BIN:-$build/tamborel}
emulator_bin=${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "demo: $bin is not built; build first, or name the build directory" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-demo.XXXXXX")
emulator_pid=
cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill -TERM "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The emulator prints its base URL as its first line, then serves until stopped.
"$emulator_bin" --seed "$root/emulator/seed/demo.json" >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
for _ in $(seq 200); do
  [ "$(wc -l <"$work/emulator.out")" -ge 1 ] && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.err" >&2; exit 1; }
  sleep 0.05
done
url=$(head -n 1 "$work/emulator.out")
[ -n "$url" ] || { echo "demo: the emulator did not start" >&2; cat "$work/emulator.err" >&2; exit 1; }

# Point the tool at the emulator. The key comes from the environment, so the
# keychain is never asked; settings files live in the temporary home.
export TAMBOREL_API=$url
export TAMBOREL_STORE=linen-and-loom.tamborel.shop
export TAMBOREL_TOKEN=demo-key
export HOME=$work/home
export XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME" "$work/shop"
cd "$work/shop"

tamborel() { "$tamborel_bin" "$@"; }
step() {
  printf '\n$ %s\n' "$*"
  "$@"
}

echo "Emulator serving the demo store at $url"
step tamborel version
step tamborel config
