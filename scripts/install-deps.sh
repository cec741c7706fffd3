#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent; run as root (or with sudo available) on Debian 12.
set -euo pipefail
pkgs=(
  build-essential g++ cmake ninja-build pkg-config git python3
  libcurl4-openssl-dev libssl-dev libre2-dev libyaml-dev zlib1g-dev libfmt-dev libutf8proc-dev
  libsecret-1-0 libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  gnome-keyring dbus dbus-user-session dbus-x11 libsecret-tools
  unzip bash zsh fish neovim
  time nodejs npm golang-go
  clang-19 libclang-rt-19-dev
  libjq1 libjq-dev
  nghttp2-proxy openssl curl
  dpkg-dev lintian man-db
)
missing=()
for p in "${pkgs[@]}"; do
  # Node.js from elsewhere (NodeSource ships npm inside its nodejs) conflicts with Debian's npm.
  case $p in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  bash "$(dirname "$0")/install-test-tools.sh"
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
bash "$(dirname "$0")/install-test-tools.sh"
