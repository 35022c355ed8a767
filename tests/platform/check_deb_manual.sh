#!/usr/bin/env bash
# Installs the .deb and checks what a user reads: `man kavro-render` shows the
# manual page, `kavro-render --version` answers with the package's version (once
# --help lists --version), and a purge leaves none of the package's files.
# Usage: tests/platform/check_deb_manual.sh PACKAGE.deb   (as root: dpkg -i, then dpkg -P)
set -euo pipefail
deb=$1
fail() { echo "check_deb_manual: $*" >&2; exit 1; }

package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    fail "$package is already installed here; remove it first (dpkg -r $package)"
fi
dpkg -i "$deb" >/dev/null
purged=0
trap '((purged)) || dpkg -P "$package" >/dev/null' EXIT
files=$(dpkg -L "$package")

page=$(MANPAGER=cat MANWIDTH=80 man kavro-render 2>&1) || fail "man kavro-render failed: $page"
grep -q "kavro-render - run audio files through the Kavro plug-in" <<<"$page" ||
    fail "man kavro-render does not show the manual page"
grep -q -- "--param" <<<"$page" || fail "the manual page lacks the options"
echo "man kavro-render: ok"

if kavro-render --help | grep -q -- "--version"; then
    answer=$(kavro-render --version)
    [[ "$answer" == *"$version"* ]] || fail "kavro-render --version says '$answer', not $version"
    echo "kavro-render --version: $answer"
else
    echo "kavro-render --help lists no --version: not checked"
fi

dpkg -P "$package" >/dev/null
purged=1
while read -r path; do
    [[ -f "$path" ]] && fail "$path is left after purging $package"
done <<<"$files"
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" &&
    fail "$package is still installed after the purge"
echo "check_deb_manual: ok"
