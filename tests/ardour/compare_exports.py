#!/usr/bin/env python3
"""Compares Ardour's float WAV exports of a Kavro session with the recording.

Usage: compare_exports.py RECORDING_L RECORDING_R UNITY.wav HALF.wav
At SPEED 1.0 the export must be the recording, every sample equal (Ardour
compensates the 257 frames the edition reports); at SPEED 0.5 every sample
finite, the peak at most 0.75 of the recording's and the RMS about 0.75 of it
(the output gain at that speed).
"""
import array
import math
import struct
import sys


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            if fmt is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
                sys.exit(f"{path}: not 32-bit float ({fmt})")
            samples = array.array("f")
            samples.frombytes(body)
            channels = fmt[1]
            return fmt[2], [samples[c::channels] for c in range(channels)]
        pos += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / max(len(samples), 1))


def main():
    _, (left,) = read_float_wav(sys.argv[1])
    _, (right,) = read_float_wav(sys.argv[2])
    rate, unity = read_float_wav(sys.argv[3])
    _, half = read_float_wav(sys.argv[4])
    failures = []
    for name, recorded, exported in (("left", left, unity[0]), ("right", right, unity[1])):
        if len(exported) != len(recorded):
            failures.append(f"unity {name}: {len(exported)} frames, the recording {len(recorded)}")
        differ = [i for i, (a, b) in enumerate(zip(recorded, exported)) if a != b]
        if differ:
            failures.append(f"unity {name}: {len(differ)} frames differ, first at {differ[0]}")
    for name, recorded, exported in (("left", left, half[0]), ("right", right, half[1])):
        if not all(math.isfinite(x) for x in exported):
            failures.append(f"half {name}: samples that are not finite")
        peak, peak_in = max(abs(x) for x in exported), max(abs(x) for x in recorded)
        ratio = rms(exported) / rms(recorded)
        print(f"half {name}: peak {peak:.4f} (input {peak_in:.4f}), rms ratio {ratio:.4f}")
        if peak > 0.75 * peak_in + 1e-6 or not 0.6 <= ratio <= 0.8:
            failures.append(f"half {name}: level off (peak {peak}, rms ratio {ratio})")
    print(f"unity: {len(unity[0])} frames at {rate} Hz compared with the recording")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
