#!/usr/bin/env bash
# Renders a session through one edition of Kavro in Ardour, headless: a
# private HOME whose Ardour configuration shows the dummy backend, the
# edition where Ardour looks for it (a VST3 bundle in ~/.vst3, scanned first;
# an LV2 bundle through LV2_PATH), render_session.lua to record, set up and
# export the session, and compare_exports.py for the verdict.
# Usage: ardour_render.sh vst3|lv2 BUNDLE SCRATCH
set -euo pipefail
format=$1 bundle=$2 scratch=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/home/.config/ardour7"
export HOME=$scratch/home
cat >"$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

case "$format" in
    vst3)
        mkdir -p "$HOME/.vst3"
        # Times kept: the scanner's cache must be newer than the module it describes.
        cp -rp "$bundle" "$HOME/.vst3/"
        # Ardour's session reads the plug-in list from the scanner's cache.
        LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
            "$HOME/.vst3/$(basename "$bundle")"
        export KAVRO_PLUGIN=Kavro KAVRO_PLUGIN_TYPE=VST3
        ;;
    lv2)
        export LV2_PATH=$(dirname "$bundle") KAVRO_PLUGIN=urn:quorla:kavro KAVRO_PLUGIN_TYPE=LV2
        ;;
    *) echo "unknown format: $format" >&2; exit 2 ;;
esac

# The float WAV format Ardour ships, in a preset of ours.
mkdir -p "$HOME/.config/ardour7/export"
cp "$here/float_wav.preset" "$HOME/.config/ardour7/export/"
export KAVRO_SESSION_DIR=$scratch/session KAVRO_EXPORT_DIR=$scratch
export KAVRO_EXPORT_PRESET=6a1f3c52-0b7e-4d1a-9c53-4b6176726f33
# ardour7-lua 7.3 sometimes dies of a signal at a random point of the run,
# with either edition (not seen under gdb; cause not found): such a run is
# tried again, at most three times, and says so. Any other failure counts.
for attempt in 1 2 3; do
    rm -rf "$KAVRO_SESSION_DIR" "$scratch/unity.wav" "$scratch/half.wav"
    status=0
    ardour7-lua "$here/render_session.lua" >"$scratch/lua.log" 2>&1 || status=$?
    if ((status == 0)); then
        break
    fi
    cat "$scratch/lua.log" >&2
    if ((status <= 128 || attempt == 3)); then
        echo "ardour7-lua failed with status $status" >&2
        exit 1
    fi
    echo "ardour7-lua died of signal $((status - 128)); trying again" >&2
done
grep -E '^(latency|region)' "$scratch/lua.log" || true
recordings=("$KAVRO_SESSION_DIR"/interchange/*/audiofiles/*%L.wav)
python3 "$here/compare_exports.py" "${recordings[0]}" "${recordings[0]/\%L.wav/%R.wav}" \
    "$scratch/unity.wav" "$scratch/half.wav"
