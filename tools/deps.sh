#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# fonts-hanazono draws the rare characters of names (CJK Extension B and beyond) that Noto CJK lacks.
# --arch arm64 then adds what the arm64 cross build and its tests need (tools/arm64.sh).
set -euo pipefail
case "${1:-}" in "" | --arch) ;; *) echo "usage: $0 [--arch arm64]" >&2; exit 2 ;; esac
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev libqt6sql6-sqlite qt6-translations-l10n libgl-dev
  libjpeg62-turbo-dev libsqlite3-dev sqlite3
  libqt6sql6-psql libpq-dev postgresql-15
  libgsf-1-dev
  mdbtools-dev mdbtools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good libjpeg-turbo-progs
  libopencv-objdetect-dev opencv-data
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xvfb xauth
  fonts-hanazono
  poppler-utils openssl appstream
  dpkg-dev file fakeroot lintian
  cups printer-driver-cups-pdf libcups2-dev
)
# The machine's own architecture (or none): once arm64 is added, an arm64 twin alone does not count.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null | grep -Eq "^install ok installed ($native|all)\$" ||
    missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = --arch ]; then
  . "$(dirname "$0")/arm64.sh"
  arm64_deps "${2:-}"
fi
