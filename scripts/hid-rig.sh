#!/usr/bin/env bash
# The HID rig: boots Debian's kernel under qemu (software emulation, no network) with this machine's
# root filesystem shared read-only, loads uhid and hid-generic, starts udevd with our udev rule and
# the uhid bridge (the virtual device as a kernel HID device, /dev/hidraw*), runs one command inside
# and prints its output and exit status. The rig's own exit status is the command's, or 125 when the
# rig itself failed.
#
#   scripts/hid-rig.sh [options] [--] COMMAND [ARG...]
#     --build DIR        the build folder whose nevrix-uhid-bridge runs inside (default: build)
#     --user             run COMMAND as an unprivileged user (uid 1000) outside the group plugdev
#     --user-with-access as --user, but in the group plugdev, which the rule gives the device
#     --no-rule          udevd runs without our rule
#     --bridge-arg ARG   pass ARG to the bridge (repeatable), e.g. --bridge-arg --sim-fault
#     --scratch DIR      the folder shared writable with the rig (default: a new temporary one,
#                        removed afterwards); inside it is /run/nevrix-rig
#     --timeout S        give up after S seconds (default 600)
#     --memory MB        the machine's memory (default 1024)
#     --check            only say whether this machine can run the rig (exit status 0) or what
#                        it lacks (1)
#
# Inside, COMMAND runs as root (unless --user...) in the current folder (read-only there, like the
# whole host; /tmp and /run are the machine's own) with NEVRIX_RIG=1,
# NEVRIX_RIG_CONTROL (the bridge's control FIFO: write "unplug" or "plug"), NEVRIX_RIG_USER (the
# unprivileged uid) and NEVRIX_RIG_ACCESS_GROUP (the rule's group id) in its environment.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="build"
user_mode="root"
rule=1
bridge_args=()
scratch=""
timeout_s=600
memory_mb=1024
check_only=0

die() {
    echo "hid-rig: $*" >&2
    exit 125
}

while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    --user) user_mode="user"; shift ;;
    --user-with-access) user_mode="user-with-access"; shift ;;
    --no-rule) rule=0; shift ;;
    --bridge-arg) bridge_args+=("${2?--bridge-arg needs a value}"); shift 2 ;;
    --scratch) scratch="${2:?--scratch needs a folder}"; shift 2 ;;
    --timeout) timeout_s="${2:?--timeout needs seconds}"; shift 2 ;;
    --memory) memory_mb="${2:?--memory needs megabytes}"; shift 2 ;;
    --check) check_only=1; shift ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see the comment at the top of $0)" ;;
    *) break ;;
    esac
done
# What the rig needs of this machine; each missing piece is named.
missing=()
command -v qemu-system-x86_64 >/dev/null || missing+=("qemu-system-x86_64 (package qemu-system-x86)")
kernel=""
for k in /boot/vmlinuz-*; do
    [ -r "$k" ] && kernel="$k"
done
[ -n "$kernel" ] || missing+=("a kernel in /boot this user can read (package linux-image-amd64)")
kver="${kernel#/boot/vmlinuz-}"
moddir="/lib/modules/$kver"
[ -z "$kernel" ] || [ -r "$moddir/modules.dep" ] || missing+=("$moddir/modules.dep")
busybox=""
for b in /bin/busybox /usr/bin/busybox; do
    if [ -x "$b" ] && file -L "$b" 2>/dev/null | grep -q "statically linked"; then
        busybox="$b"
    fi
done
[ -n "$busybox" ] || missing+=("a static busybox (package busybox-static)")
for tool in cpio gzip setpriv file timeout; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /lib/systemd/systemd-udevd ] || missing+=("systemd-udevd (package udev)")
if [ ${#missing[@]} -gt 0 ]; then
    for m in "${missing[@]}"; do
        echo "hid-rig: missing: $m" >&2
    done
    echo "hid-rig: scripts/install-deps.sh --rig installs what is missing" >&2
    [ "$check_only" -eq 1 ] && exit 1
    exit 125
fi
[ "$check_only" -eq 1 ] && exit 0

[ $# -gt 0 ] || die "no command given (see the comment at the top of $0)"
[[ "$timeout_s" =~ ^[0-9]+$ ]] || die "--timeout takes whole seconds, not '$timeout_s'"
[[ "$memory_mb" =~ ^[0-9]+$ ]] || die "--memory takes whole megabytes, not '$memory_mb'"

build="$(cd "$build" 2>/dev/null && pwd)" || die "no build folder $build"
bridge="$build/bin/nevrix-uhid-bridge"
[ -x "$bridge" ] || die "$bridge is missing: build the target nevrix-uhid-bridge first"

own_scratch=0
if [ -z "$scratch" ]; then
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/nevrix-rig.XXXXXX")"
    own_scratch=1
fi
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
# qemu's option syntax gives commas a meaning of their own.
case "$scratch" in *,*) die "the scratch folder's path may not contain a comma: $scratch" ;; esac
cleanup() {
    if [ "$own_scratch" -eq 1 ]; then
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
rm -f "$scratch/status"

# The initramfs only has to reach the shared root: busybox and the virtio and 9p modules with what
# they depend on, loaded dependencies first. It is made once per kernel and kept in the build folder.
initramfs="$build/hid-rig/initramfs-$kver.cpio.gz"
if [ ! -s "$initramfs" ] || [ "$repo/scripts/hid-rig.sh" -nt "$initramfs" ]; then
    work="$(mktemp -d "$scratch/initramfs.XXXXXX")"
    mkdir -p "$work"/{bin,dev,proc,sys,newroot,modules} "$(dirname "$initramfs")"
    cp "$busybox" "$work/bin/busybox"
    declare -A seen=()
    order=()
    add_module() {
        local rel="$1" dep
        [ -n "${seen[$rel]:-}" ] && return 0
        seen[$rel]=1
        local line
        line="$(grep -m1 "^$rel:" "$moddir/modules.dep")" || die "$rel is not in $moddir/modules.dep"
        for dep in ${line#*:}; do
            add_module "$dep"
        done
        order+=("$rel")
    }
    for m in virtio_pci 9pnet_virtio 9p; do
        rel="$(grep -m1 -E "/$m\.ko(\.[a-z]+)?:" "$moddir/modules.dep" | cut -d: -f1)"
        [ -n "$rel" ] || die "the kernel $kver has no module $m"
        add_module "$rel"
    done
    : >"$work/modules/order"
    for rel in "${order[@]}"; do
        base="$(basename "$rel")"
        case "$base" in
        *.ko.xz) xz -dc "$moddir/$rel" >"$work/modules/${base%.xz}"; base="${base%.xz}" ;;
        *.ko.zst) zstd -qdc "$moddir/$rel" >"$work/modules/${base%.zst}"; base="${base%.zst}" ;;
        *) cp "$moddir/$rel" "$work/modules/$base" ;;
        esac
        echo "$base" >>"$work/modules/order"
    done
    cat >"$work/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
fail() { echo "hid-rig: $*" >/dev/console; echo o >/proc/sysrq-trigger; sleep 30; }
while read -r m; do
    insmod "/modules/$m" || fail "cannot load $m"
done </modules/order
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /newroot ||
    fail "cannot mount the host's root"
# The guest's /tmp is its own; the host's stays reachable for a repository or build under it.
mkdir -p /hosttmp
mount -o bind /newroot/tmp /hosttmp
mount -t tmpfs -o mode=0755 tmpfs /newroot/run
mount -t tmpfs -o mode=1777 tmpfs /newroot/tmp
mkdir -p /newroot/run/nevrix-rig
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 scratch /newroot/run/nevrix-rig ||
    fail "cannot mount the scratch folder"
if [ -f /newroot/run/nevrix-rig/host-tmp ]; then
    while read -r d; do
        mkdir -p "/newroot/tmp/$d"
        mount -o bind "/hosttmp/$d" "/newroot/tmp/$d" || fail "cannot show the host's /tmp/$d"
    done </newroot/run/nevrix-rig/host-tmp
fi
umount /dev /proc /sys
mount -t devtmpfs devtmpfs /newroot/dev
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
exec switch_root /newroot /bin/bash /run/nevrix-rig/guest.sh
EOF
    chmod 755 "$work/init"
    (cd "$work" && find . | cpio -o -H newc --quiet | gzip -1) >"$initramfs.tmp"
    mv "$initramfs.tmp" "$initramfs"
    rm -rf "$work"
fi

# What the guest needs to know goes through the scratch folder, quoted for bash.
cp "$repo/scripts/hid-rig-guest.sh" "$scratch/guest.sh"
# Folders of the host's /tmp that the run needs (a clone or build made there), shown in the guest's.
for p in "$repo" "$build" "$PWD" "$bridge"; do
    case "$p" in /tmp/?*) d="${p#/tmp/}"; echo "${d%%/*}" ;; esac
done | sort -u >"$scratch/host-tmp"
{
    printf 'rig_repo=%q\n' "$repo"
    printf 'rig_cwd=%q\n' "$PWD"
    printf 'rig_bridge=%q\n' "$bridge"
    printf 'rig_kver=%q\n' "$kver"
    printf 'rig_user_mode=%q\n' "$user_mode"
    printf 'rig_rule=%q\n' "$rule"
    printf 'rig_bridge_args=('
    [ ${#bridge_args[@]} -gt 0 ] && printf '%q ' "${bridge_args[@]}"
    printf ')\n'
    printf 'rig_command=('
    printf '%q ' "$@"
    printf ')\n'
} >"$scratch/rig.env"

start=$SECONDS
set +e
timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 \
    -machine pc -accel tcg -cpu max -m "$memory_mb" -smp 1 \
    -display none -vga none -monitor none -nic none -no-reboot \
    -chardev stdio,id=console,signal=off -serial chardev:console \
    -kernel "$kernel" -initrd "$initramfs" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$scratch",mount_tag=scratch,security_model=none \
    </dev/null | tr -d '\r'
qemu_rc=${PIPESTATUS[0]}
set -e
elapsed=$((SECONDS - start))

if [ ! -s "$scratch/status" ]; then
    if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
        die "the rig did not finish within $timeout_s s"
    fi
    die "the rig ended without running the command (qemu exit status $qemu_rc)"
fi
status="$(cat "$scratch/status")"
[[ "$status" =~ ^[0-9]+$ ]] || die "the rig reported '$status' instead of an exit status"
echo "hid-rig: the command exited with status $status ($elapsed s in the rig)"
exit "$status"
