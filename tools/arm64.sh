#!/usr/bin/env bash
# What the arm64 build needs on an amd64 Debian 12, installed only by the --arch arm64 paths
# (tools/deps.sh, tools/package.sh, tools/test.sh), which source this file:
#   arm64_deps arm64   adds the architecture to dpkg, installs the cross compilers, the arm64
#                      libraries and qemu-user, and lets the kernel run arm64 programs through qemu
# Debian 12 packages that cannot be installed for arm64 beside their amd64 twins (not Multi-Arch:
# same), and what the build does instead:
#   libpq-dev                the amd64 headers (cmake/arm64/libpq.pc); the program links no libpq
#   libopencv-objdetect-dev  it pulls libgdal-dev, libgdcm-dev, libopenexr-dev, libhdf4-alt-dev and
#                            more, none of them Multi-Arch: same: the run-time libraries libopencv-*406
#                            and the -dev's shared headers (tools/package.sh names the libraries)
# apt is asked first what it would do: an install that would remove a package (an amd64 twin) is
# refused, so the native build never loses what it needs.

arm64_packages=(
  qt6-base-dev qt6-multimedia-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libjpeg62-turbo-dev libsqlite3-dev libgsf-1-dev mdbtools-dev libcups2-dev
  libopencv-objdetect406 libopencv-imgproc406 libopencv-core406 libpq5
  libgtest-dev libgmock-dev libbenchmark-dev
)

arm64_deps() {
  [ "${1:-}" = arm64 ] || { echo "tools/deps.sh: no cross build for '${1:-}' (arm64 only)" >&2; return 2; }
  local sudo="" p
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the architecture arm64 to dpkg"
    $sudo dpkg --add-architecture arm64
  fi
  local missing=()
  dpkg-query -W -f='${Status}\n' crossbuild-essential-arm64 2>/dev/null | grep -q '^install ok installed$' ||
    missing+=(crossbuild-essential-arm64)
  for p in "${arm64_packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p:arm64" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p:arm64")
  done
  # Qt starts a process with clone(CLONE_PIDFD), which Debian 12's qemu-user (7.2) refuses: every test
  # that runs the program would fail. Version 8.0 and later take it; Debian 12 has them in its
  # backports, which apt never picks unless asked for by name.
  local qemu_new=0
  if ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null)" ge 1:8; then
    qemu_new=1
    if grep -q '^VERSION_CODENAME=bookworm$' /etc/os-release; then
      if ! apt-cache policy 2>/dev/null | grep -q 'bookworm-backports'; then
        echo "Adding Debian 12's backports to apt's sources (for qemu-user)"
        printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
          $sudo tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
      fi
      missing+=(qemu-user/bookworm-backports qemu-user-binfmt/bookworm-backports qemu-user-static/bookworm-backports)
    else
      missing+=(qemu-user-static)
    fi
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing for arm64: ${missing[*]}"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update
    local plan
    plan=$(apt-get install -s --no-install-recommends "${missing[@]}" 2>&1) || { echo "$plan" >&2; return 1; }
    if grep '^Remv' <<<"$plan" >&2; then
      echo "tools/deps.sh: the arm64 packages would remove the packages above: nothing installed" >&2
      return 1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
  fi
  arm64_binfmt "$qemu_new"
}

# The tests start the program (and its Access helper) as any program starts another: the kernel
# hands arm64 executables to qemu through binfmt_misc. A handler registered with the flag F keeps
# the emulator it was registered with, so it is registered again when qemu was just installed.
arm64_binfmt() {
  local sudo="" dir=/proc/sys/fs/binfmt_misc conf=/usr/lib/binfmt.d/qemu-aarch64.conf
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  [ -e "$dir/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$dir"
  if [ "${1:-0}" -eq 1 ] && [ -e "$dir/qemu-aarch64" ]; then
    echo -1 | $sudo tee "$dir/qemu-aarch64" >/dev/null
  fi
  if [ ! -e "$dir/qemu-aarch64" ]; then
    echo "Registering qemu-aarch64 with the kernel's binfmt_misc"
    $sudo tee "$dir/register" <"$conf" >/dev/null
  fi
}
