#!/usr/bin/env bash
# Builds the Debian package build/xcbm_<version>_<arch>.deb with CPack (install rules in
# cmake/Package.cmake) and lists what lintian finds in it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j"${XCBM_JOBS:-$(nproc)}"
rm -f build/xcbm_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/xcbm_*.deb)
# CPack adds postinst and postrm scripts that run ldconfig for any library under usr/lib, also for
# the private lib/xcbm/, which ldconfig never reads: the package is made again without them.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -R "$deb" "$tree/root"
rm -f "$tree/root/DEBIAN/postinst" "$tree/root/DEBIAN/postrm"
dpkg-deb --root-owner-group -b "$tree/root" "$deb" >/dev/null
echo "$deb"
if command -v lintian >/dev/null; then
  # Errors fail the build; warnings and the rest are listed.
  lintian --pedantic --tag-display-limit 0 --display-info "$deb" || { echo "lintian found errors" >&2; exit 1; }
fi
