#!/usr/bin/env bash
# A walk through tamborel's main job against the emulator's demo store (Linen & Loom):
# pull the storefront theme, edit a template, see the difference, push it as a draft,
# publish it, list the store's templates, and watch a second checkout's push be
# refused because the first one moved the template it edited. No account, no network,
# nothing written outside a temporary directory.
#
#   scripts/demo.sh [BUILD_DIR]        BUILD_DIR defaults to ./build
#
# It installs the Debian packages (scripts/install-deps.sh) and builds the tool and
# the emulator (scripts/build.sh) first. Given TAMBOREL_BIN and TAMBOREL_EMULATOR_BIN,
# it runs those two executables instead and installs and builds nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
if [ -z "${TAMBOREL_BIN:-}" ] || [ -z "${TAMBOREL_EMULATOR_BIN:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  BUILD_DIR=$build NINJA_FLAGS="${NINJA_FLAGS:-} tamborel tamborel-emulator" bash "$root/scripts/build.sh"
fi
tamborel_bin=$(realpath -m "${TAMBOREL_BIN:-$build/tamborel}")
emulator_bin=$(realpath -m "${TAMBOREL_EMULATOR_BIN:-$build/tamborel-emulator}")
for bin in "$tamborel_bin" "$emulator_bin"; do
  [ -x "$bin" ] || { echo "demo: $bin is not built" >&2; exit 1; }
done

. "$root/scripts/start-emulator.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-demo.XXXXXX")
trap 'stop_emulator; rm -rf "$work"' EXIT
start_emulator "$emulator_bin" "$root/emulator/seed/demo.json" "$work"

# Point the tool at the emulator. The key comes from the environment, so the
# keychain is never asked; settings files live in the temporary home.
export TAMBOREL_API=$emulator_url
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
# An edit, shown as the command a person would type.
edit() {
  printf "\n\$ sed -i 's|%s|%s|' %s\n" "$2" "$3" "$1"
  sed -i "s|$2|$3|" "$1"
}
# A step that is meant to fail: shows its exit code and carries on.
refused() {
  printf '\n$ %s\n' "$*"
  local code=0
  "$@" || code=$?
  [ "$code" -ne 0 ] || { echo "demo: expected that to be refused" >&2; exit 1; }
  echo "(exit code $code)"
}

echo "Emulator serving the demo store at $emulator_url"
step tamborel version
step tamborel config

# Two checkouts of the same theme, say two people at two machines.
step tamborel theme pull
step tamborel theme pull --path theme-b

# The first edits the header, looks at what a push would send, and pushes it as a draft.
edit theme/templates/header.liquid 'Cart (' 'Basket ('
step tamborel theme diff
step tamborel theme push
# The second edits the same template from its older copy. Its push refuses before
# writing anything rather than overwrite the first one's change: the first push saved
# every template as a new version, so the refusal names them all.
edit theme-b/templates/header.liquid 'Cart (' 'Bag ('
refused tamborel theme push --path theme-b

# The first makes its pushed draft live, and the store lists what it now serves.
step tamborel theme publish
step tamborel theme list
echo
echo "Done: the header now reads \"Basket\" on the store, and the second checkout's edit was kept out."
