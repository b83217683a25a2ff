#!/bin/bash
# The HID rig's first process inside the virtual machine (scripts/hid-rig.sh copies it in and
# starts it): brings up uhid, udevd with our rule and the bridge, runs the command, leaves its exit
# status in the scratch folder and powers the machine off. The host's root is read-only here; /run
# and /tmp are the machine's own.
set -uo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8
scratch=/run/nevrix-rig
# shellcheck source=/dev/null
source "$scratch/rig.env"

rig_user=1000
rig_access_group="$(getent group plugdev | cut -d: -f3)"
control=/run/nevrix-bridge.ctl
bridge_pid=""

say() { echo "hid-rig: [$(cut -d" " -f1 /proc/uptime) s] $*" >/dev/console; }

finish() {
    echo "$1" >"$scratch/status"
    if [ -n "$bridge_pid" ]; then
        kill -TERM "$bridge_pid" 2>/dev/null
        wait "$bridge_pid" 2>/dev/null
    fi
    sync
    echo o >/proc/sysrq-trigger
    sleep 60 2>/dev/null
}

fail() {
    say "$*"
    [ -s "$scratch/bridge.log" ] && sed 's/^/hid-rig: bridge: /' "$scratch/bridge.log" >/dev/console
    finish 125
}

exec </dev/null >/dev/console 2>&1

mkdir -p /dev/shm /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t devpts devpts /dev/pts
hostname nevrix-rig 2>/dev/null

say "up"
modprobe uhid || fail "cannot load uhid"
modprobe hid-generic || fail "cannot load hid-generic"
[ -c /dev/uhid ] || fail "/dev/uhid did not appear"

mkdir -p /run/udev/rules.d
if [ "$rig_rule" = 1 ]; then
    cp "$rig_repo/packaging/60-nevrix.rules" /run/udev/rules.d/ || fail "cannot install the udev rule"
fi
# Only devices made from here on matter (the bridge's), so nothing older is triggered again.
/lib/systemd/systemd-udevd --daemon || fail "udevd did not start"

say "udevd is running"
"$rig_bridge" --control "$control" "${rig_bridge_args[@]}" >"$scratch/bridge.log" 2>&1 &
bridge_pid=$!

# The node counts once udev has handled it, so that its mode and group are the rule's.
node=""
for _ in $(seq 1 600); do
    for uevent in /sys/class/hidraw/*/device/uevent; do
        if grep -qi '^HID_ID=0003:00000483:00005750$' "$uevent" 2>/dev/null; then
            node="/dev/$(basename "$(dirname "$(dirname "$uevent")")")"
        fi
    done
    [ -n "$node" ] && break
    kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge ended before its device appeared"
    sleep 0.1
done
[ -n "$node" ] || fail "no hidraw node with the id 0483:5750 appeared within a minute"
udevadm settle --timeout=60 || say "udevadm settle timed out; going on"
say "$node is 0483:5750, $(stat -c '%A %U:%G' "$node")"

mkdir -p /tmp/home
chmod 1777 /tmp/home
run=(env HOME=/tmp/home TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp/home NEVRIX_RIG=1 NEVRIX_RIG_CONTROL="$control"
    NEVRIX_RIG_USER="$rig_user" NEVRIX_RIG_ACCESS_GROUP="$rig_access_group")
case "$rig_user_mode" in
user) run=(setpriv --reuid="$rig_user" --regid="$rig_user" --clear-groups "${run[@]}") ;;
user-with-access)
    run=(setpriv --reuid="$rig_user" --regid="$rig_user" --groups="$rig_access_group" "${run[@]}")
    ;;
esac

cd "$rig_cwd" || fail "no folder $rig_cwd"
"${run[@]}" "${rig_command[@]}"
status=$?
kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge ended during the command (the command's status was $status)"
finish "$status"
