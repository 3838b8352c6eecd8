#!/usr/bin/env bash
# Builds the Debian package build/xcbm_<version>_<arch>.deb with CPack (install rules in
# cmake/Package.cmake) and lists what lintian finds in it.
# --arch arm64 cross-builds into build-arm64/ instead (cmake/aarch64-linux-gnu.cmake; what it needs
# comes from tools/deps.sh --arch arm64) and makes build-arm64/xcbm_<version>_arm64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=""
case "${1:-}" in
  "") ;;
  --arch) arch="${2:?--arch needs an architecture}" ;;
  *) echo "usage: $0 [--arch arm64]" >&2; exit 2 ;;
esac
build=build
args=()
if [ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
  [ "$arch" = arm64 ] || { echo "$0: no cross build for $arch (arm64 only)" >&2; exit 2; }
  tools/deps.sh --arch "$arch"
  build=build-arm64
  args=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake")
  # OpenCV's arm64 -dev packages cannot be installed beside the amd64 ones (tools/arm64.sh): the
  # build takes the shared headers of the amd64 -dev and the arm64 run-time libraries by name.
  for m in objdetect imgproc core; do
    so=$(ls /usr/lib/aarch64-linux-gnu/libopencv_"$m".so.4?? 2>/dev/null | head -n1 || true)
    [ -n "$so" ] && args+=(-DXCBM_OPENCV_"${m^^}"="$so")
  done
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr "${args[@]}" >/dev/null
cmake --build "$build" -j"${XCBM_JOBS:-$(nproc)}"
rm -f "$build"/xcbm_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/xcbm_*.deb)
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
