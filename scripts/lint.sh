#!/bin/sh
# The style gate: clang-format 14 over the tree's C and C++ files, then
# clang-tidy 14 (the checks in .clang-tidy) over the default build's
# compile_commands.json. Fails on any finding of either.
#
#   scripts/lint.sh            the whole tree
#   scripts/lint.sh host tests/host
#                              only the files below these folders
#
# KAVRO_LINT_JOBS sets the clang-tidy processes (default: one per core).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${KAVRO_LINT_JOBS:-$(nproc)}
build=build/default

if [ "$#" -eq 0 ]; then
    set -- .
fi

# Formatting: every tracked or new C/C++ file below the given folders.
files=$(git ls-files --cached --others --exclude-standard -- "$@" |
    grep -E '\.(c|cc|cpp|h|hpp)$' || true)
if [ -n "$files" ]; then
    echo "clang-format: $(echo "$files" | wc -l) files"
    # shellcheck disable=SC2086 # one file name per word
    clang-format-14 --dry-run -Werror $files
fi

# Static analysis: the translation units of the default build below the given
# folders. Configuring is enough (no source is generated) and is redone every
# time, so a file added since the last configure is not left out.
cmake --preset default >/dev/null
pattern=""
for path in "$@"; do
    path=${path%/}
    if [ "$path" = "." ]; then
        path=""
    fi
    pattern="$pattern${pattern:+|}$root/${path:+$path/}"
done
echo "clang-tidy: $jobs jobs over $build/compile_commands.json"
# The build's flags are GCC's: clang must pass over GCC-only warning names.
run-clang-tidy-14 -quiet -j "$jobs" -p "$build" -clang-tidy-binary clang-tidy-14 \
    -extra-arg=-Wno-unknown-warning-option "^($pattern)" >"$build/clang-tidy.log" 2>&1 || {
    # Without colour codes, each finding once (a header's may come from many files).
    sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(warning|error):' | sort -u
    echo "clang-tidy: findings above (whole log in $build/clang-tidy.log)" >&2
    exit 1
}
echo "lint: clean"
