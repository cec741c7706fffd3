#!/usr/bin/env bash
# Inside a D-Bus session: start gnome-keyring's Secret Service, unlocked with a
# throwaway password, then run the given command.
set -euo pipefail
eval "$(printf 'ci-keyring' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL TB_KEYRING_AVAILABLE=1
exec "$@"
