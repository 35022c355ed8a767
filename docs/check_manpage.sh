#!/usr/bin/env bash
# The manual page documents every option that kavro-render --help lists.
# Usage: docs/check_manpage.sh KAVRO_RENDER MANPAGE.1
set -euo pipefail
render=$1
page=$2

options=$("$render" --help | grep -oE '^ +(-[a-zA-Z],)?--[a-z][a-z-]*' | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n "$options" ]] || { echo "no options found in $render --help" >&2; exit 1; }

# Each option must head an entry of the page (help2man writes them as
# ".TP" followed by the option line, with every hyphen escaped).
entries=$(awk 'prev == ".TP" { print } { prev = $0 }' "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
missing=0
for option in $options; do
    if ! grep -qE -- "(^|[ ,])$option([ =,]|$)" <<<"$entries"; then
        echo "manual page lacks an entry for $option" >&2
        missing=1
    fi
done
exit $missing
