#!/usr/bin/env bash
# Installs the Debian packages a build step needs, only those missing.
# Usage: scripts/deps.sh GROUP...
#   (groups: build base docs lint fuzz linux32 windows arm64 package thirdparty daw)
# build is what the plug-in and the renderer need (make demo); base adds what
# the tests need. A package written NAME:ARCH comes from another Debian
# architecture (i386, arm64): the architecture is added to dpkg first when it
# is not there yet.
set -euo pipefail

packages_for() {
    case "$1" in
        build) echo "cmake ninja-build g++ make pkg-config libsndfile1-dev libcli11-dev lv2-dev liblilv-dev dpf-source" ;;
        base) echo "$(packages_for build) libgtest-dev libgmock-dev libbenchmark-dev lilv-utils sordi help2man $(packages_for docs)" ;;
        docs) echo "python3 python3-numpy python3-matplotlib python3-pil sox" ;;
        lint) echo "clang-format-14 clang-tidy-14" ;;
        fuzz) echo "clang libclang-rt-14-dev" ;;
        # g++-12-multilib, not g++-multilib: the latter conflicts with the arm64 cross compiler.
        linux32) echo "g++-12-multilib qemu-user googletest" ;;
        windows) echo "g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64 wine32:i386 googletest" ;;
        # The arm64 runtime libraries also give the arm64 .deb its Depends (dpkg-shlibdeps).
        arm64) echo "g++-aarch64-linux-gnu qemu-user googletest libsndfile1-dev:arm64 liblilv-dev:arm64 libstdc++6:arm64" ;;
        package) echo "dpkg-dev file help2man lintian man-db" ;;
        # LV2: plug-ins that need the host's features (options, URID map, worker, atom
        # ports) or have a sidechain; the tests compare them with lv2apply (base).
        thirdparty) echo "dragonfly-reverb-vst zam-plugins x42-plugins swh-lv2" ;;
        # A real host for the tests that render sessions headless.
        daw) echo "ardour" ;;
        *) echo "unknown dependency group: $1" >&2; exit 2 ;;
    esac
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
new_architectures=()
native=$(dpkg --print-architecture)
for group in "$@"; do
    for pkg in $(packages_for "$group"); do
        installed "$pkg" && continue
        [[ " ${missing[*]} " == *" $pkg "* ]] && continue
        missing+=("$pkg")
        if [[ $pkg == *:* ]]; then
            arch=${pkg##*:}
            if [[ $arch != "$native" ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
                [[ " ${new_architectures[*]} " != *" $arch "* ]]; then
                new_architectures+=("$arch")
            fi
        fi
    done
done

if ((${#missing[@]} > 0)); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    for arch in "${new_architectures[@]}"; do
        echo "adding the Debian architecture $arch"
        "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
    done
    # Also fetches the package lists of architectures added just now.
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
