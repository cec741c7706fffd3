#!/usr/bin/env bash
# Builds the Debian package of tamborel (the tool and its emulator, their manual pages
# and shell completions) from an existing build tree, and prints its path.
#   BUILD_DIR (default build): the tree to package; built first when out of date.
#   OUT_DIR (default BUILD_DIR): where the .deb goes.
# The dependencies are those of the linked libraries (dpkg-shlibdeps) plus the ones the
# tool loads with dlopen on first use, which no linker records:
#   libcurl.so.4 (libcurl4), libcrypto.so.3 (libssl3), libsecret-1.so.0 (libsecret-1-0)
#   and libjq.so.1 (libjq1); src/http, src/base/hmac.cpp and src/platform name them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${OUT_DIR:-$BUILD_DIR}
DLOPENED=(libcurl4 libssl3 libsecret-1-0 libjq1)

if grep -q '^TB_SANITIZE:BOOL=ON' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  echo "package-deb: $BUILD_DIR is an instrumented build; package a plain one" >&2
  exit 2
fi
ninja -C "$BUILD_DIR" ${NINJA_FLAGS:-} tamborel tamborel-emulator tb_docs >/dev/null

version=$(sed -n 's/^project(tamborel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamborel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

DESTDIR=$root cmake --install "$BUILD_DIR" --prefix /usr --strip >/dev/null
gzip -9n "$root"/usr/share/man/man1/*.1

doc=$root/usr/share/doc/tamborel
mkdir -p "$doc"
cat >"$doc/copyright" <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tamborel
Comment: The programs are linked with the static archives of Debian's libstdc++ (GCC
 runtime library exception), RE2 (BSD-3-clause), utf8proc (Expat), libyaml (Expat),
 zlib (Zlib) and {fmt} (Expat), each under its own licence.

Files: *
Copyright: 2026 The tamborel authors
License: proprietary
 All rights reserved by the authors of tamborel.
EOF
{
  echo "tamborel ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- Tamborel <cli@tamborel.com>  $(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"

# The tool links some libraries from Debian's static archives, for its start-up time
# (CMakeLists.txt): Static-Built-Using names their source packages, so a fix to one of
# them is known to need a rebuild of this package. (Lintian 2.116, Debian 12's, does not
# know that field yet and warns "unknown-field Static-Built-Using"; dpkg accepts it.)
archives=$(sed -n 's/^TB_[A-Z0-9]*_ARCHIVE:FILEPATH=//p' "$BUILD_DIR/CMakeCache.txt"; g++ -print-file-name=libstdc++.a)
static_built_using=$(for a in $archives; do
  [ -f "$a" ] || continue
  pkg=$(dpkg -S "$(readlink -f "$a")" 2>/dev/null | head -1 | cut -d: -f1) || continue
  [ -n "$pkg" ] && dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$pkg"
done | sort -u | paste -sd, | sed 's/,/, /g')
mkdir -p "$root/usr/share/lintian/overrides"
cat >"$root/usr/share/lintian/overrides/tamborel" <<'EOF'
# libyaml is linked from Debian's own libyaml-dev archive, unmodified, to keep the
# tool's start-up free of loading another shared library; Static-Built-Using names it.
tamborel: embedded-library libyaml [usr/bin/tamborel]
EOF

# dpkg-shlibdeps reads the package's name from a debian/control beside it.
mkdir -p "$work/src/debian"
printf 'Source: tamborel\n\nPackage: tamborel\nArchitecture: any\n' >"$work/src/debian/control"
linked=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/bin/tamborel" "$root/usr/bin/tamborel-emulator" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
depends=$linked
for p in "${DLOPENED[@]}"; do
  [[ ", $linked" == *", $p "* || ", $linked," == *", $p,"* ]] || depends+=", $p"
done

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<EOF
Package: tamborel
Version: $version
Architecture: $arch
Maintainer: Tamborel <cli@tamborel.com>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Suggests: gnome-keyring
${static_built_using:+Static-Built-Using: $static_built_using
}Section: devel
Priority: optional
Homepage: https://docs.tamborel.com
Description: command-line tool for the Tamborel commerce platform
 Works on one store through the platform's HTTPS API: the storefront theme as
 files (pull, push as a draft, diff, publish, restore), template checking and a
 language server, webhook tooling, catalogue and content exchange, raw API
 requests and typed API definitions. The API key lives in the system keychain.
 .
 Also contains tamborel-emulator, an emulator of the platform's API for tests.
EOF

mkdir -p "$OUT_DIR"
deb=$OUT_DIR/tamborel_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
