#!/bin/sh
# Installs the Debian packages the build and the tests need; quiet and quick when all are present.
set -e
PKGS="build-essential cmake pkg-config ninja-build \
qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools \
libqt5serialport5-dev libqt5svg5-dev \
libhidapi-dev libusb-1.0-0-dev \
fonts-material-design-icons-iconfont \
umockdev libumockdev-dev libglib2.0-dev qttranslations5-l10n \
locales xauth \
lintian desktop-file-utils appstream shared-mime-info \
clang libclang-rt-14-dev"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
