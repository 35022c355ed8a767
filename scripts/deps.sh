#!/usr/bin/env bash
# Installs the Debian packages a build step needs, only those missing.
# Usage: scripts/deps.sh GROUP...   (groups: build base docs lint fuzz linux32 windows package thirdparty)
# build is what the plug-in and the renderer need (make demo); base adds what
# the tests need.
set -euo pipefail

packages_for() {
    case "$1" in
        build) echo "cmake g++ make pkg-config libsndfile1-dev libcli11-dev lv2-dev liblilv-dev" ;;
        base) echo "$(packages_for build) libgtest-dev libgmock-dev libbenchmark-dev lilv-utils sordi help2man $(packages_for docs)" ;;
        docs) echo "python3 python3-numpy python3-matplotlib python3-pil sox" ;;
        lint) echo "clang-format-14 clang-tidy-14" ;;
        fuzz) echo "clang libclang-rt-14-dev" ;;
        linux32) echo "g++-multilib qemu-user googletest" ;;
        windows) echo "g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64 googletest" ;;
        package) echo "dpkg-dev file help2man lintian man-db" ;;
        thirdparty) echo "dragonfly-reverb-vst" ;;
        *) echo "unknown dependency group: $1" >&2; exit 2 ;;
    esac
}

missing=()
for group in "$@"; do
    for pkg in $(packages_for "$group"); do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
done

if ((${#missing[@]} > 0)); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
