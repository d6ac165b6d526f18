#!/usr/bin/env bash
# Installs the Debian package (build/package/, from scripts/package.sh) on a fresh Debian 12 and
# checks it as a technician would find it: a minimal bookworm root made by debootstrap and
# cached under build/package-check/, a fresh copy of it per run, `apt-get install ./FILE.deb`
# in it (which pulls the dependencies from Debian's mirror), then the programs, the manual
# pages, the menu entries and their icon. Needs root (debootstrap, chroot, mount).
# KESTRUNE_DEBIAN_MIRROR may name another Debian mirror.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-check: $*"; }
fail() {
    echo "package-check: FAILED: $*" >&2
    exit 1
}

if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || fail "needs root (debootstrap, chroot and mount)"
    exec sudo "$0" "$@"
fi
debs=(build/package/kestrune_*.deb)
[[ -f ${debs[0]} ]] || fail "no package in build/package/: run scripts/package.sh first"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
say "package $deb, version $version"
say "Depends: $(dpkg-deb -f "$deb" Depends)"

work=$PWD/build/package-check
base=$work/bookworm-minbase
root=$work/root
mirror=${KESTRUNE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$work"

if [[ ! -f $base/.complete ]]; then
    say "making a minimal Debian 12 root with debootstrap (cached in $base)"
    rm -rf "$base" "$base.tmp"
    debootstrap --variant=minbase bookworm "$base.tmp" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        fail "debootstrap failed (see $work/debootstrap.log)"
    mv "$base.tmp" "$base"
    touch "$base/.complete"
fi

passed=0
# Unmounts /proc of the root; removes the root after a pass (it stays for a look after a failure).
cleanup() {
    if mountpoint -q "$root/proc"; then
        umount "$root/proc" || umount -l "$root/proc"
    fi
    if ((passed)) && ! mountpoint -q "$root/proc"; then
        rm -rf "$root"
    fi
}
trap cleanup EXIT

rm -rf "$root"
cp -a "$base" "$root"
rm -f "$root/.complete"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

# Runs a command in the fresh root with a clean environment.
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
        HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

say "apt-get update, and man-db for the manual page check"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || fail "apt-get update (see $work/apt.log)"
in_root apt-get install -y -qq man-db >>"$work/apt.log" 2>&1 ||
    fail "installing man-db (see $work/apt.log)"

say "apt-get install -y ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y ./$(basename "$deb")" >"$work/install.log" 2>&1 ||
    { tail -n 30 "$work/install.log" >&2; fail "the package did not install"; }
pulled=$(sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2/p' "$work/install.log")
say "installed, with ${pulled:-?} packages newly installed from Debian"

check() {
    local what=$1
    shift
    if "$@"; then
        say "ok: $what"
    else
        fail "$what"
    fi
}

output() { in_root "$@" 2>&1; }

check "kestrune --version prints kestrune $version" \
    test "$(output kestrune --version)" = "kestrune $version"
for program in kestrune-devsim VARNEX KestruneIoCal; do
    check "$program --version prints $program $version" \
        test "$(output "$program" --version)" = "$program $version"
done
devsim_help() { in_root kestrune-devsim --help | grep '^Usage: kestrune-devsim' >/dev/null; }
check "kestrune-devsim --help runs" devsim_help
varnex_help() { in_root timeout 10 VARNEX --help | grep '^Usage: VARNEX' >/dev/null; }
check "VARNEX --help answers without a display" varnex_help

for page in kestrune kestrune-devsim VARNEX KestruneIoCal; do
    check "man -w $page finds /usr/share/man/man1/$page.1.gz" \
        test "$(output man -w "$page")" = "/usr/share/man/man1/$page.1.gz"
done
man_renders() { in_root sh -c 'MANPAGER=cat MANWIDTH=80 man kestrune 2>/dev/null' | grep dialout >/dev/null; }
check "man kestrune renders, with the dialout note" man_renders

for entry in kestrune-varnex:VARNEX kestrune-iocal:KestruneIoCal; do
    file=$root/usr/share/applications/${entry%%:*}.desktop
    check "menu entry ${file#"$root"} starts ${entry#*:}" \
        grep -qx "Exec=${entry#*:}" "$file"
    check "menu entry ${file#"$root"} names the icon kestrune" grep -qx "Icon=kestrune" "$file"
    check "menu entry ${file#"$root"} is valid" desktop-file-validate "$file"
done
icon=$root/usr/share/icons/hicolor/32x32/apps/kestrune.png
check "icon ${icon#"$root"} is a PNG in the hicolor theme" \
    test "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
check "help pages under /usr/share/doc/kestrune/help" \
    test -f "$root/usr/share/doc/kestrune/help/VARNEX/topic0.html"
check "README.Debian tells about the dialout group" \
    grep -q dialout "$root/usr/share/doc/kestrune/README.Debian"
check "the password table's folder /var/lib/kestrune exists" test -d "$root/var/lib/kestrune"
libraries_found() {
    ! in_root ldd /usr/bin/VARNEX /usr/bin/KestruneIoCal /usr/bin/kestrune /usr/bin/kestrune-devsim |
        grep 'not found' >/dev/null
}
check "every library the programs need is installed" libraries_found

passed=1
say "all checks passed in ${SECONDS}s"
