#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# fonts-hanazono draws the rare characters of names (CJK Extension B and beyond) that Noto CJK lacks.
set -euo pipefail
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
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
