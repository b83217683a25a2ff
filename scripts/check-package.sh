#!/usr/bin/env bash
# Installs the Debian package built by `make package` with dpkg, checks that every file a desktop
# needs is where it belongs and that the installed programs run, then purges it and checks that
# nothing of it is left. Needs root (or sudo) and a machine that has the package's dependencies,
# as the one that built it does.
set -euo pipefail
deb=${1:?usage: check-package.sh PACKAGE.deb}
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

expected=(
    /usr/bin/nevrix
    /usr/bin/nevrix-cli
    /usr/share/applications/org.nevrix.Nevrix.desktop
    /usr/share/metainfo/org.nevrix.Nevrix.metainfo.xml
    /usr/share/icons/hicolor/16x16/apps/nevrix.png
    /usr/share/icons/hicolor/48x48/apps/nevrix.png
    /usr/share/icons/hicolor/256x256/apps/nevrix.png
    /usr/share/icons/hicolor/scalable/apps/nevrix.svg
    /usr/lib/udev/rules.d/60-nevrix.rules
    /usr/share/man/man1/nevrix.1.gz
    /usr/share/man/man1/nevrix-cli.1.gz
)

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# What the package holds, before it touches the system.
listing=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\.||')
for f in "${expected[@]}"; do
    grep -qx "$f" <<<"$listing" || fail "the package does not hold $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libqt6widgets6 libhidapi-hidraw0 libzip4 libcjson1; do
    grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib (Depends: $depends)"
done

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate packaging/org.nevrix.Nevrix.desktop
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net packaging/org.nevrix.Nevrix.metainfo.xml
fi

$sudo dpkg -i "$deb"
trap '$sudo dpkg --purge nevrix >/dev/null 2>&1 || true' EXIT
for f in "${expected[@]}"; do
    [ -e "$f" ] || fail "$f is missing after installing"
done
/usr/bin/nevrix-cli --version
/usr/bin/nevrix-cli --simulate status >/dev/null || fail "the installed nevrix-cli cannot reach the virtual device"
shot=$(mktemp --suffix=.png)
xvfb-run -a /usr/bin/nevrix --simulate --screenshot "$shot" || fail "the installed nevrix did not start"
[ -s "$shot" ] || fail "the installed nevrix took no screenshot"
rm -f "$shot"
man -w nevrix-cli >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man does not find nevrix-cli"

$sudo dpkg --purge nevrix
trap - EXIT
for f in "${expected[@]}"; do
    [ ! -e "$f" ] || fail "$f is left after removing the package"
done
echo "check-package: $(basename "$deb") installs, runs and leaves nothing behind"
