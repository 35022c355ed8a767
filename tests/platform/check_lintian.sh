#!/usr/bin/env bash
# Runs lintian on the built .deb and fails on any error or warning that is not
# overridden. Overrides go in cmake/deb/lintian-overrides (the package ships
# it), each with a one-line reason in a comment above it.
# Usage: tests/platform/check_lintian.sh PACKAGE.deb
set -euo pipefail
deb=$1

echo "== lintian $deb"
# --fail-on makes the exit status follow errors and warnings only.
if ! lintian --allow-root --fail-on error,warning --display-info "$deb"; then
    echo "check_lintian: lintian reports errors or warnings on $deb" >&2
    exit 1
fi
echo "check_lintian: ok"
