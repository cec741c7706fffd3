#!/usr/bin/env bash
# Inside a D-Bus session (dbus-run-session): start gnome-keyring's Secret Service with
# a login keyring of its own in a temporary directory (never the user's), unlocked with
# a throwaway password; check that it files, finds and removes a secret; then run the
# given command with TB_KEYRING_AVAILABLE=1. When no working Secret Service comes up,
# the command runs all the same without that variable, so the keychain tests skip and
# say why; this script says why on standard error.
#
#   dbus-run-session -- bash scripts/with-keyring.sh ctest --test-dir build
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: with-keyring.sh COMMAND [ARG...]" >&2
  exit 2
fi
unset TB_KEYRING_AVAILABLE

warn() { echo "with-keyring.sh: $*; the keychain tests will be skipped" >&2; }

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  warn "no D-Bus session bus (run this under dbus-run-session)"
  exec "$@"
fi
if ! command -v gnome-keyring-daemon >/dev/null || ! command -v secret-tool >/dev/null; then
  warn "gnome-keyring-daemon or secret-tool is not installed (packages gnome-keyring, libsecret-tools)"
  exec "$@"
fi

state=$(mktemp -d "${TMPDIR:-/tmp}/tb-keyring.XXXXXX")
mkdir -m 700 "$state/data" "$state/run"
trap 'rm -rf "$state"' EXIT

# The daemon keeps its keyrings under XDG_DATA_HOME and its control socket under
# XDG_RUNTIME_DIR; both point into $state for it alone. It ends with the bus.
if env=$(printf 'ci-keyring' | XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/run" \
      timeout 30 gnome-keyring-daemon --unlock --components=secrets 2>"$state/daemon.log"); then
  eval "$env"
  export GNOME_KEYRING_CONTROL
fi

probe() {
  local attrs=(service tamborel-keyring-probe account probe)
  printf 'probe' | timeout 20 secret-tool store --label="tamborel keyring probe" "${attrs[@]}" &&
    [ "$(timeout 20 secret-tool lookup "${attrs[@]}")" = probe ] &&
    timeout 20 secret-tool clear "${attrs[@]}"
}
if probe 2>>"$state/daemon.log"; then
  export TB_KEYRING_AVAILABLE=1
else
  warn "the Secret Service did not file and return a probe secret: $(tr '\n' ' ' <"$state/daemon.log")"
fi

# Not exec: the temporary keyring is removed when the command is done.
status=0
"$@" || status=$?
exit "$status"
