#!/usr/bin/env bash
# kavro-render's file speed beside sox on the same work: a 10-minute stereo
# 16-bit 44.1 kHz WAV written out as a 32-bit float WAV, Kavro at its
# defaults. Each side runs RUNS times, alternating, and the medians are
# compared. It prints figures; it does not pass or fail on them.
#   bench/render_speed.sh [path/to/kavro-render]
set -euo pipefail
cd "$(dirname "$0")/.."
render=${1:-build/default/tools/kavro-render}
runs=${RUNS:-5}
seconds=${SECONDS_OF_AUDIO:-600}
if [[ ! -x $render ]]; then
    echo "error: $render is not built (cmake --build --preset default)" >&2
    exit 2
fi
command -v sox >/dev/null || { echo "error: sox is not installed (scripts/deps.sh base)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-render-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$seconds" pinknoise vol 0.5

now() { date +%s.%N; }
# Wall seconds of one run of the command, its output removed afterwards.
timed() {
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    rm -f "$work/out.wav"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

kavro_times=() sox_times=()
for ((i = 0; i < runs; i++)); do
    kavro_times+=("$(timed "$render" "$work/in.wav" "$work/out.wav" --quiet)")
    sox_times+=("$(timed sox "$work/in.wav" -e floating-point -b 32 "$work/out.wav")")
done
kavro=$(printf '%s\n' "${kavro_times[@]}" | median)
sox=$(printf '%s\n' "${sox_times[@]}" | median)
printf 'input           %s s stereo 16-bit 44.1 kHz WAV -> float WAV\n' "$seconds"
printf 'kavro-render    %.3f s (median of %d)\n' "$kavro" "$runs"
printf 'sox             %.3f s (median of %d)\n' "$sox" "$runs"
awk -v k="$kavro" -v s="$sox" 'BEGIN { printf "ratio           %.2fx sox\n", k / s }'
