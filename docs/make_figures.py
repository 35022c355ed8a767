#!/usr/bin/python3
"""Renders the README's figures and sound examples through the built plug-in.

Every picture and every sound example comes from kavro-render running the
built Kavro plug-in, so they show what the product does, not a model of it.

    make_figures.py --render build/demo/tools/kavro-render --out docs
    make_figures.py --render ... --out SCRATCH --check

--check renders into SCRATCH and then fails unless every sound example decodes
to exactly the samples of the one committed beside this script, the README's
retrigger table is the one computed here, and every figure was drawn.
"""

import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100

# The sound examples: name, what the README calls it, and the renderer's
# parameters. Each wet example is the demo signal rendered at 512-frame
# blocks; the dry one is the demo signal itself.
SWEEP = "speed=0:1,1:1,4:0.25,5:0.25,7.5:1"
RECIPES = [
    ("half-speed", ["--param", "speed=0.5"]),
    ("slow-motion", ["--param", "speed=0.25", "--param", "length=1"]),
    ("buzz", ["--param", "speed=0.5", "--param", "length=0"]),
    ("sweep", ["--param", SWEEP]),
]

# The retrigger table: LENGTH values and buffer sizes.
TABLE_LENGTHS = [0.0, 0.125, 0.25, 0.5, 1.0]
TABLE_BLOCKS = [128, 256, 512, 1024, 2048]
TABLE_RATES = [44100, 48000]


def retrigger_calls(length):
    """N: the number of processing calls from one arming to the next."""
    product = float(np.float32(-64.0) * np.float32(length))
    return 1 - int(product)  # int() cuts toward zero


def retrigger_table():
    head = "| buffer | rate |"
    rule = "|---:|---:|"
    for length in TABLE_LENGTHS:
        n = retrigger_calls(length)
        head += f" LENGTH {length:g} (N = {n}, \"{512 * n}\") |"
        rule += "---:|"
    lines = [head, rule]
    for block in TABLE_BLOCKS:
        for rate in TABLE_RATES:
            row = f"| {block} | {rate / 1000:g} kHz |"
            for length in TABLE_LENGTHS:
                ms = 1000.0 * retrigger_calls(length) * block / rate
                row += f" {ms:.1f} ms |"
            lines.append(row)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Files.


def write_wav(path, samples, rate):
    """A 32-bit float WAV of samples shaped (frames, channels)."""
    data = np.ascontiguousarray(samples, dtype="<f4")
    frames, channels = data.shape
    body = data.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """(samples shaped (frames, channels) as float64, rate) of a PCM or float WAV."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        chunk = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = chunk
        elif cid == b"data":
            data = chunk
        pos += 8 + size + (size & 1)
    tag, channels, rate = struct.unpack("<HHI", fmt[:8])
    bits = struct.unpack("<H", fmt[14:16])[0]
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag == 3 and bits == 32:
        values = np.frombuffer(data, dtype="<f4").astype(np.float64)
    elif tag == 3 and bits == 64:
        values = np.frombuffer(data, dtype="<f8")
    elif tag == 1 and bits == 16:
        values = np.frombuffer(data, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        b = np.frombuffer(data, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8) / 8388608.0
    elif tag == 1 and bits == 32:
        values = np.frombuffer(data, dtype="<i4") / 2147483648.0
    else:
        raise ValueError(f"{path}: unsupported WAV format {tag}/{bits}")
    return values.reshape(-1, channels), rate


def decode_flac(path):
    """The samples of a FLAC file as integers shaped (frames, channels)."""
    channels = int(subprocess.check_output(["sox", "--i", "-c", path], text=True))
    raw = subprocess.check_output(["sox", path, "-t", "s32", "-"])
    return np.frombuffer(raw, dtype="<i4").reshape(-1, channels)


class Renderer:
    def __init__(self, path, scratch):
        self.path = path
        self.scratch = scratch

    def run(self, args):
        subprocess.run([self.path, *args, "--overwrite", "--quiet"], check=True)

    def render(self, samples, rate, args, name):
        """Runs samples (frames, channels) through the plug-in; returns the output."""
        source = os.path.join(self.scratch, name + "-in.wav")
        target = os.path.join(self.scratch, name + "-out.wav")
        write_wav(source, samples, rate)
        self.run([source, target, *args])
        out, out_rate = read_wav(target)
        assert out_rate == rate
        return out


# ---------------------------------------------------------------------------
# Test signals and what the renders show.


def rising_tone(rate, seconds, frequency):
    """A sine whose level rises steadily: a replay that falls behind the input
    plays it quieter, and every catch-up shows as a step up in level."""
    t = np.arange(int(rate * seconds)) / rate
    level = 0.1 + 0.8 * t / seconds
    tone = level * np.sin(2 * np.pi * frequency * t)
    return np.column_stack([tone, tone])


def log_sweep(rate, seconds, low, high):
    t = np.arange(int(rate * seconds)) / rate
    k = np.log(high / low) / seconds
    tone = 0.5 * np.sin(2 * np.pi * low * (np.exp(k * t) - 1) / k)
    return np.column_stack([tone, tone])


def replay_jumps(dry, out, gain):
    """Frames where the replay jumped (the retriggers) in a render of dry at a
    SPEED below 1.0: every output sample is an input sample times the gain, so
    each one names the ring slot it came from, and between retriggers the slot
    moves on by 0 or 1 per frame."""
    scaled = (dry[:, 0].astype(np.float32).astype(np.float64) * gain).astype(np.float32)
    slots_of = {}
    for slot, value in enumerate(scaled):
        slots_of.setdefault(value, []).append(slot)
    jumps, previous = [], None
    for frame, value in enumerate(out[:, 0].astype(np.float32)):
        slots = slots_of.get(value)
        if slots and previous and not any(0 <= s - p <= 1 for s in slots for p in previous):
            jumps.append(frame)
        previous = slots
    return np.array(jumps)


def check_retrigger_period(renderer):
    """Measures the catch-up period in renders and compares it with the table."""
    for block, rate, length in [(256, 48000, 0.25), (1024, 44100, 0.125), (128, 44100, 0.125)]:
        frequency = rate / 100  # 100 frames per input cycle, 200 at half speed
        out = renderer.render(
            rising_tone(rate, 2.0, frequency), rate,
            ["--param", "speed=0.5", "--param", f"length={length}", "--block", str(block)],
            f"period-{block}-{rate}")
        expected = retrigger_calls(length) * block
        jumps = replay_jumps(rising_tone(rate, 2.0, frequency), out, 0.75)
        if len(jumps) < 4:
            raise SystemExit(f"buffer {block}, {rate} Hz, LENGTH {length}: "
                             f"{len(jumps)} retriggers found in 2 s")
        measured = np.median(np.diff(jumps))
        # A retrigger waits for the next upward crossing of the output: up to
        # one output cycle (200 frames) after its arming.
        if abs(measured - expected) > 200:
            raise SystemExit(f"retrigger period at buffer {block}, {rate} Hz, LENGTH {length}: "
                             f"measured {measured} frames, expected {expected}")


# ---------------------------------------------------------------------------
# Figures.


def save(fig, path):
    # A 256-colour palette keeps the spectrograms' PNGs small.
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=100)
    plt.close(fig)
    buffer.seek(0)
    Image.open(buffer).convert("RGB").quantize(colors=256).save(path, optimize=True)


def figure_waveforms(renderer, path):
    fig, axes = plt.subplots(3, 1, figsize=(10, 8.5))

    # SPEED 1.0: the input 257 frames later, at the same level.
    rate = RATE
    t = np.arange(int(rate * 0.05)) / rate
    burst = np.where(t >= 0.01, np.sin(2 * np.pi * 220 * (t - 0.01)) * np.exp(-(t - 0.01) * 60), 0)
    dry = np.column_stack([burst, burst])
    wet = renderer.render(dry, rate, ["--param", "speed=1"], "delay")
    ms = 1000 * t
    ax = axes[0]
    ax.plot(ms, dry[:, 0], color="0.6", lw=1.5, label="input")
    ax.plot(ms, wet[:, 0], color="C0", lw=1.2, label="output")
    ax.annotate("", xy=(10 + 1000 * 257 / rate, -0.93), xytext=(10, -0.93),
                arrowprops=dict(arrowstyle="->", color="C3"))
    ax.text(16.3, -0.93, f"257 samples = {1000 * 257 / rate:.2f} ms at 44.1 kHz", color="C3",
            ha="left", va="center")
    ax.set_xlim(5, 40)
    ax.set_ylim(-1.05, 1.05)
    ax.set_title("SPEED 1.0: a clean delay of 257 samples, same level, no retriggers")
    ax.set_xlabel("time (ms)")
    ax.legend(loc="upper right")

    # SPEED 0.5: half the pitch, and a catch-up every 9 calls of 512 frames.
    seconds, block = 0.45, 512
    dry = rising_tone(rate, seconds, 110)
    wet = renderer.render(dry, rate, ["--param", "speed=0.5", "--block", str(block)], "half")
    t = np.arange(len(dry)) / rate
    period = retrigger_calls(0.125)
    armed = [(call + 1) * block / rate for call in range(len(dry) // block)
             if (call + 1) % period == 0]
    jumps = replay_jumps(dry, wet, 0.75) / rate
    for ax, signal, color, title in [
            (axes[1], dry, "0.45", "input: a 110 Hz tone getting louder"),
            (axes[2], wet, "C0", "output at SPEED 0.5, LENGTH default, 512-frame buffers: "
                                 "55 Hz at 0.75 × the level, catching up at each retrigger")]:
        ax.plot(t, signal[:, 0], color=color, lw=0.8)
        ax.set_xlim(0, seconds)
        ax.set_ylim(-1.05, 1.05)
        ax.set_title(title)
    for i, when in enumerate(armed):
        axes[2].axvline((when - block / rate), color="C2", ls="--", lw=1,
                        label="armed (every 9th call)" if i == 0 else None)
    axes[2].plot(jumps, np.zeros_like(jumps), "v", color="C3", ms=9,
                 label="retrigger: the replay jumps to the input's latest upward zero crossing")
    axes[2].set_xlabel("time (s)")
    axes[2].legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    save(fig, path)


def figure_spectrogram(renderer, path):
    rate, seconds = RATE, 3.0
    dry = log_sweep(rate, seconds, 200, 8000)
    blocks = [128, 512, 2048]
    fig, axes = plt.subplots(len(blocks) + 1, 1, figsize=(10, 9.5), sharex=True)
    rows = [(dry, "input: a sine sweep from 200 Hz to 8 kHz")]
    for block in blocks:
        wet = renderer.render(dry, rate, ["--param", "speed=0.5", "--block", str(block)],
                              f"sweep-{block}")
        ms = 1000 * retrigger_calls(0.125) * block / rate
        rows.append((wet, f"SPEED 0.5, LENGTH default (9 calls), buffer {block}: "
                          f"a retrigger every {ms:.0f} ms"))
    for ax, (signal, title) in zip(axes, rows):
        ax.specgram(signal[:, 0], NFFT=1024, Fs=rate, noverlap=896, cmap="magma",
                    vmin=-120, vmax=-20)
        ax.set_ylim(0, 8000)
        ax.set_ylabel("Hz")
        ax.set_title(title, fontsize=10)
    axes[-1].set_xlabel("time (s)")
    fig.tight_layout()
    save(fig, path)


def figure_demo_sweep(renderer, dry_flac, wet_flac, path):
    dry = decode_flac(dry_flac)[:, 0] / 2.0**31
    wet = decode_flac(wet_flac)[:, 0] / 2.0**31
    times = [0, 1, 4, 5, 7.5, len(wet) / RATE]
    speeds = [1, 1, 0.25, 0.25, 1, 1]
    fig, axes = plt.subplots(3, 1, figsize=(10, 8), sharex=True,
                             gridspec_kw={"height_ratios": [1, 2.5, 2.5]})
    axes[0].plot(times, speeds, color="C0")
    axes[0].set_ylim(0, 1.1)
    axes[0].set_ylabel("SPEED")
    axes[0].set_title("the demo's speed sweep: 1.0, down to 0.25, back to 1.0")
    for ax, signal, title in [(axes[1], dry, "the demo signal (dry)"),
                              (axes[2], wet, "through Kavro (512-frame buffers, LENGTH default)")]:
        ax.specgram(signal, NFFT=2048, Fs=RATE, noverlap=1536, cmap="magma", vmin=-130, vmax=-30)
        ax.set_ylim(0, 4000)
        ax.set_ylabel("Hz")
        ax.set_title(title, fontsize=10)
    axes[2].set_xlabel("time (s)")
    fig.tight_layout()
    save(fig, path)


# ---------------------------------------------------------------------------
# Sound examples.


def sound_examples(renderer, audio_dir, scratch):
    """The dry demo signal and each recipe through the plug-in, as 16-bit FLAC
    (small files; the renders themselves are floating point)."""
    os.makedirs(audio_dir, exist_ok=True)
    written = {}
    for name, args in RECIPES:
        wet = os.path.join(audio_dir, name + ".flac")
        renderer.run(["--demo", wet, *args, "--format", "pcm16"])
        written[name] = wet
    # The dry signal is the demo at SPEED 1.0 with its 257-frame delay cut off
    # (the plug-in passes the signal through unchanged there), as long as the
    # wet examples, which have no tail.
    frames = int(subprocess.check_output(["sox", "--i", "-s", wet], text=True))
    delayed = os.path.join(scratch, "dry-delayed.wav")
    renderer.run(["--demo", delayed, "--param", "speed=1", "--tail", "0.1", "--format", "pcm16"])
    dry = os.path.join(audio_dir, "dry.flac")
    subprocess.run(["sox", "-D", delayed, dry, "trim", "257s", f"{frames}s"], check=True)
    written["dry"] = dry
    return written


# ---------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", help="the built kavro-render")
    parser.add_argument("--out", help="folder for the PNGs and audio/")
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed sound examples and README table")
    parser.add_argument("--table", action="store_true", help="print the retrigger table only")
    options = parser.parse_args()

    if options.table:
        sys.stdout.write(retrigger_table())
        return
    if not options.render or not options.out:
        parser.error("--render and --out are needed")
    os.makedirs(options.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        renderer = Renderer(os.path.abspath(options.render), scratch)
        check_retrigger_period(renderer)
        audio = sound_examples(renderer, os.path.join(options.out, "audio"), scratch)
        figures = {
            "waveforms.png": lambda p: figure_waveforms(renderer, p),
            "sweep-spectrogram.png": lambda p: figure_spectrogram(renderer, p),
            "demo-sweep.png": lambda p: figure_demo_sweep(renderer, audio["dry"], audio["sweep"], p),
        }
        for name, draw in figures.items():
            draw(os.path.join(options.out, name))

    if options.check:
        failures = []
        committed = os.path.join(HERE, "audio")
        names = sorted(f for f in os.listdir(committed) if f.endswith(".flac"))
        made = sorted(os.path.basename(p) for p in audio.values())
        if names != made:
            failures.append(f"sound examples: committed {names}, made {made}")
        for name in made:
            ours = decode_flac(os.path.join(options.out, "audio", name))
            theirs = decode_flac(os.path.join(committed, name)) if name in names else None
            if theirs is None or ours.shape != theirs.shape or not np.array_equal(ours, theirs):
                failures.append(f"docs/audio/{name} differs from what the built plug-in renders")
        for name in figures:
            image = plt.imread(os.path.join(options.out, name))
            if image.shape[0] < 100 or image.shape[1] < 100:
                failures.append(f"{name}: not drawn")
        with open(os.path.join(HERE, "..", "README.md"), encoding="utf-8") as f:
            if retrigger_table() not in f.read():
                failures.append("README.md: the retrigger table differs from "
                                "`docs/make_figures.py --table`")
        if failures:
            raise SystemExit("\n".join(failures) + "\n(run `make docs` and commit the result)")
        print("docs: sound examples, table and figures match the built plug-in")


if __name__ == "__main__":
    main()
