#!/usr/bin/env bash
# Installs the Debian packages that Nevrix needs to build, test and run, and only those missing.
# Works as root or through sudo; safe to run again. With --rig, also the HID rig's packages.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config make
    qt6-base-dev qt6-tools-dev libqt6opengl6-dev libgl-dev
    libhidapi-dev libcjson-dev libzip-dev libudev-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth imagemagick poppler-utils
    fonts-droid-fallback
    help2man dpkg-dev appstream desktop-file-utils man-db
)
# --rig: also what the HID rig (scripts/hid-rig.sh) needs: a kernel with uhid to boot, qemu to boot
# it in, busybox and cpio for its initramfs, udevd.
if [ "${1:-}" = "--rig" ]; then
    packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio udev file)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
