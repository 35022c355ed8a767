#!/usr/bin/env bash
# Checks the .deb as a user gets it: its file list, architecture and
# dependencies, and that its programs are built for that architecture. A
# package of this machine's architecture is then installed: the installed
# renderer must find the plug-in without --plugin (from /usr/lib/vst), lv2ls
# must find the LV2 edition (from /usr/lib/lv2), the renderer must find the
# CLAP edition by its id (from /usr/lib/clap), and the package is purged
# again. Another architecture's package cannot be installed here; the output
# says so.
# Usage: tests/platform/check_deb.sh PACKAGE.deb   (as root: runs dpkg -i, then dpkg -P)
set -euo pipefail
deb=$1
fail() { echo "check_deb: $*" >&2; exit 1; }

echo "== $deb"
[[ -f "$deb" ]] || fail "no such package: $deb"
arch=$(dpkg-deb -f "$deb" Architecture)
echo "Architecture: $arch"
# The file name is what users and archives go by: it must agree.
[[ $(basename "$deb") == *"_$arch.deb" ]] || fail "file name does not end in _$arch.deb"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
echo "$files"
# What `file` calls each Debian architecture's ELF machine, and the VST3
# bundle's folder for it.
case "$arch" in
    amd64) machine="x86-64" vst3_arch="x86_64-linux" ;;
    arm64) machine="ARM aarch64" vst3_arch="aarch64-linux" ;;
    i386) machine="Intel 80386" vst3_arch="i386-linux" ;;
    *) fail "no ELF machine known for architecture $arch" ;;
esac
vst3_module="usr/lib/vst3/Kavro.vst3/Contents/$vst3_arch/Kavro.so"
expected=$'./usr/bin/kavro-render
./usr/lib/clap/Kavro.clap
./usr/lib/lv2/Kavro.lv2/Kavro.so
./usr/lib/lv2/Kavro.lv2/kavro.ttl
./usr/lib/lv2/Kavro.lv2/manifest.ttl
./usr/lib/lv2/Kavro.lv2/presets.ttl
./usr/lib/vst/Kavro.so
./'"$vst3_module"$'
./usr/share/doc/kavro/changelog.gz
./usr/share/doc/kavro/copyright
./usr/share/man/man1/kavro-render.1.gz'
[[ "$files" == "$expected" ]] || fail "file list differs from: ${expected//$'\n'/ }"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libsndfile1; do
    [[ ",$depends" == *", $lib"* || ",$depends" == *",$lib"* ]] || fail "Depends lacks $lib"
done

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
for binary in usr/bin/kavro-render usr/lib/vst/Kavro.so usr/lib/lv2/Kavro.lv2/Kavro.so usr/lib/clap/Kavro.clap "$vst3_module"; do
    description=$(file -b "$contents/$binary")
    [[ "$description" == *"$machine"* ]] || fail "$binary is not built for $arch: $description"
done
# The plug-ins carry the CLAP (MIT) and VST3 (ISC) interface headers: their
# notices travel with ours.
copyright="$contents/usr/share/doc/kavro/copyright"
for notice in "Alexandre BIQUE (the CLAP interface headers)" "Filipe Coelho" \
    "License: Expat and ISC" "License: ISC" "permission notice appear in all copies"; do
    grep -qF "$notice" "$copyright" || fail "the copyright file lacks: $notice"
done
rm -rf "$contents"
trap - EXIT

if [[ "$arch" != $(dpkg --print-architecture) && "$arch" != all ]]; then
    echo "check_deb: $arch package checked without installing it (this machine is $(dpkg --print-architecture))"
    echo "check_deb: ok"
    exit 0
fi

package=$(dpkg-deb -f "$deb" Package)
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    fail "$package is already installed here; remove it first (dpkg -r $package)"
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg -P "$package" >/dev/null' EXIT

# A plain environment: no VST_PATH/LXVST_PATH and a HOME without ~/.vst, so
# only the system folder can answer.
home=$(mktemp -d)
info=$(cd / && env -i PATH=/usr/bin:/bin HOME="$home" kavro-render --info 2>&1) || {
    echo "$info"
    rmdir "$home"
    fail "kavro-render --info failed"
}
rmdir "$home"
echo "$info"
# The tool may name the folder relative to itself (/usr/bin/../lib/vst).
found=$(sed -n 's/^plug-in  *//p' <<<"$info")
[[ -n "$found" && $(realpath -m "$found") == /usr/lib/vst/Kavro.so ]] ||
    fail "kavro-render found '$found', not /usr/lib/vst/Kavro.so"
# LV2 hosts look in /usr/lib/lv2 without being told (no LV2_PATH here either).
lv2=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent lv2ls 2>/dev/null)
grep -qx 'urn:quorla:kavro' <<<"$lv2" || fail "lv2ls does not list urn:quorla:kavro"
# CLAP hosts look in /usr/lib/clap without being told (no CLAP_PATH here).
clap=$(cd / && env -i PATH=/usr/bin:/bin HOME=/nonexistent kavro-render --info --plugin com.quorla.kavro 2>&1) ||
    fail "kavro-render does not find com.quorla.kavro: $clap"
grep -qx 'file            /usr/lib/clap/Kavro.clap' <<<"$clap" ||
    fail "com.quorla.kavro is not /usr/lib/clap/Kavro.clap: $clap"
echo "check_deb: ok"
