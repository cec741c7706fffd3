#!/usr/bin/env bash
# Builds the Debian package from the existing build tree and checks it as CI does:
# its paths, lintian (no error), and the installed files themselves (unpacked into a
# temporary root): the program runs, and every manual page renders without a warning.
#   BUILD_DIR (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
deb=$(bash scripts/package-deb.sh)
echo "package: $deb"
fail() { echo "check-package: $*" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tamborel ./usr/bin/tamborel-emulator \
  ./usr/share/bash-completion/completions/tamborel \
  ./usr/share/zsh/vendor-completions/_tamborel \
  ./usr/share/fish/vendor_completions.d/tamborel.fish \
  ./usr/share/man/man1/tamborel.1.gz ./usr/share/man/man1/tamborel-theme-push.1.gz \
  ./usr/share/man/man1/tamborel-emulator.1.gz ./usr/share/doc/tamborel/copyright; do
  grep -qxF "$path" <<<"$listing" || fail "$deb lacks $path"
done
if grep '^./usr/share/man/' <<<"$listing" | grep -v '/$' | grep -v '\.1\.gz$'; then
  fail "a manual page above is not a compressed section 1 page"
fi
echo "paths: $(grep -c '^./usr/share/man/man1/.' <<<"$listing") manual pages, completions and both programs in place"

# Only errors fail; the warnings that remain are explained in scripts/package-deb.sh.
report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -q '^E:' <<<"$report"; then fail "lintian reports errors"; fi

root=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
version=$("$root/usr/bin/tamborel" --version)
echo "installed: $version"
[[ $version == "tamborel "* ]] || fail "--version printed: $version"
pages=0
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
  pages=$((pages + 1))
done
echo "man: $pages pages render without warnings"
