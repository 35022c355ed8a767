#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/<target>/ (kept in the repository).

Each seed is a short input in the byte layout its driver reads, chosen to reach
one kind of call quickly: every opcode once, parameter extremes with blocks,
each value text at its edges, and small audio files of several shapes.
Run it again after changing a driver's layout.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Opcodes whose ptr use consumes extra bytes (mirrors dispatcher_buffers.h).
TEXT_IN = {4, 27, 51}
RECORDS_COUNTED = {38, 39, 40}
CHUNK_IN = {24}
ARRANGEMENT_PAIR = {42}
CONSUMES_NOTHING = {5, 29, 6, 7, 8, 45, 47, 48, 70, 13, 23, 69,
                    14, 25, 33, 34, 41, 50, 56, 62, 63, 64, 65, 66, 75, 76}


def dispatcher_call(opcode, index=0, value=0, opt=0.0, text=b""):
    out = bytes([0, (opcode + 2) % 93]) + struct.pack("<iqf", index, value, opt)
    if opcode in TEXT_IN:
        out += bytes([len(text)]) + text
    elif opcode in RECORDS_COUNTED:
        out += bytes([1])
    elif opcode in CHUNK_IN:
        out += bytes([1]) + bytes(range(16))
    elif opcode in ARRANGEMENT_PAIR:
        out += bytes([3, 2, 3, 2])
    elif opcode not in CONSUMES_NOTHING:
        out += bytes([0])
    return out


def set_parameter(index, value):
    return bytes([6]) + struct.pack("<if", index, value)


def block(frames_third, precision="double", in_place=0):
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(0.3 * i)))
                       for i in range(2 * 3 * max(frames_third, 0)))
    head = bytes([8]) if precision == "double" else bytes([9, 1])
    return head + struct.pack("<b", frames_third) + bytes([in_place]) + samples


def value_text(op, value=0.0, integer=0, bound=8):
    return bytes([op]) + struct.pack("<fi", value, integer) + bytes([bound, 0x41])


def wav(channels, rate, frames, fmt="pcm16", declared=None, samples=None):
    if fmt == "pcm16":
        tag, width = 1, 2
        data = b"".join(struct.pack("<h", int(8000 * math.sin(0.2 * i + c)))
                        for i in range(frames) for c in range(channels))
    else:
        tag, width = 3, 4
        values = samples or [math.sin(0.2 * i) for i in range(frames * channels)]
        data = b"".join(struct.pack("<f", v) for v in values)
    size = len(data) if declared is None else declared
    fmt_chunk = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width,
                            channels * width, 8 * width)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt_chunk + b"data" + struct.pack("<I", size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


# The LV2 driver's operations (mirrors lv2_driver.cpp): the byte modulo 6.
LV2_SPEED, LV2_LENGTH, LV2_RUN, LV2_TOGGLE_ACTIVE, LV2_NEW_INSTANCE = 0, 1, 2, 4, 5


def lv2_control(op, value):
    return bytes([op]) + struct.pack("<f", value)


def lv2_run(frames_third, in_place=0, seed=1):
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(seed * 0.37 * i)))
                       for i in range(2 * frames_third * 3))
    return bytes([LV2_RUN, frames_third, in_place]) + samples


# The CLAP driver's operations (mirrors clap_host_driver.cpp): the byte modulo 8.
CLAP_EVENT, CLAP_PROCESS, CLAP_FLUSH, CLAP_TOGGLE_ACTIVE, CLAP_RESET, CLAP_STATE_OR_TEXT, \
    CLAP_NEW_INSTANCE = 0, 2, 3, 4, 5, 6, 7


def clap_event(param_id, value, time=0):
    return bytes([CLAP_EVENT, time, param_id]) + struct.pack("<d", value)


def clap_process(frames_third, double=0, in_place=0, seed=1):
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(seed * 0.37 * i)))
                       for i in range(2 * frames_third * 3))
    return bytes([CLAP_PROCESS, frames_third, double | (in_place << 1)]) + samples


def clap_state(data):
    return bytes([CLAP_STATE_OR_TEXT, 1, len(data)]) + data


def clap_texts(param_id, value, size, typed):
    return (bytes([CLAP_STATE_OR_TEXT, 0, param_id, size]) + struct.pack("<d", value)
            + typed.ljust(19, b"\0")[:19])


def kavro_state(speed, length, version=1, magic=b"KVRO"):
    return magic + struct.pack("<Iff", version, speed, length)


# The VST3 driver's operations (mirrors vst3_driver.cpp): the byte modulo 7;
# the first byte picks the first instance's sample size (odd: 64-bit).
VST3_QUEUE, VST3_BLOCK, VST3_TOGGLE_ACTIVE, VST3_STATE, VST3_NEW_INSTANCE = 0, 2, 4, 5, 6
VST3_SPEED, VST3_LENGTH, VST3_BYPASS, VST3_UNKNOWN = 0, 1, 2, 3  # indices into the driver's ids


def vst3_queue(id_index, points):
    return bytes([VST3_QUEUE, len(points), id_index]) + b"".join(
        struct.pack("<id", offset, value) for offset, value in points)


def vst3_block(frames_third, in_place=0, seed=1):
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(seed * 0.29 * i)))
                       for i in range(2 * frames_third * 3))
    return bytes([VST3_BLOCK, frames_third, in_place]) + samples


def vst3_state(data, per_call=3):
    return bytes([VST3_STATE, len(data)]) + data + bytes([per_call])


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    every = b"".join(dispatcher_call(op, index=op % 3, value=op, opt=0.5, text=b"receiveVstMidiEvent")
                     for op in range(-2, 91) if op != 1)
    write("dispatcher", "every_opcode", every)
    write("dispatcher", "parameters_and_blocks", b"".join([
        set_parameter(0, 0.5), set_parameter(1, 0.0), block(20), block(20, "single"),
        set_parameter(0, float("nan")), block(5), set_parameter(0, -0.5), block(30),
        set_parameter(0, 2.0), block(0), block(-3), set_parameter(0, 1e30), block(4),
        set_parameter(1, float("inf")), block(4, "single", 1)]))
    write("dispatcher", "texts_and_close", b"".join([
        dispatcher_call(4, text=b"A program name longer than twenty-four"),
        dispatcher_call(5), dispatcher_call(7, index=0), dispatcher_call(7, index=1),
        dispatcher_call(8, index=2), dispatcher_call(45), dispatcher_call(47),
        bytes([0, 3]) + struct.pack("<iqf", 0, 0, 0.0),  # close, then a fresh instance
        dispatcher_call(7, index=1), dispatcher_call(12, value=0), block(8)]))

    write("value_text", "float_edges", b"".join(value_text(3, v) for v in
          [1.0, 0.125, -3.5, 12345.678, -0.0, 0.7, 1234567.0, -999999.0, 1e9, 99999999.0,
           -10000000.0, float("nan"), float("inf")]) + value_text(3, 12345.678, bound=3))
    write("value_text", "int_edges", b"".join(value_text(4, 0.0, i) for i in
          [0, 4608, -7, 99999999, 100000000, -100000000, -2147483648, 2147483647]) +
          value_text(4, 0.0, -100000000, bound=10) + value_text(4, 0.0, 4608, bound=0))
    write("value_text", "db_hz_ms", b"".join([
        value_text(0, 1.0), value_text(0, 0.5), value_text(0, 0.0), value_text(0, 1e-30),
        value_text(1, 100.0), value_text(1, 0.0), value_text(1, -2.0), value_text(2, 512.0),
        value_text(5, 0.0), value_text(2, 1.0), value_text(1, 3.0), value_text(2, 0.0, bound=64)]))

    write("render_input", "stereo_pcm16.wav", wav(2, 44100, 64))
    write("render_input", "mono_float.wav", wav(1, 48000, 48, fmt="float"))
    write("render_input", "eight_channels.wav", wav(8, 44100, 8))
    write("render_input", "rate_384k.wav", wav(2, 384000, 16, fmt="float"))
    write("render_input", "nan_samples.wav", wav(1, 44100, 4, fmt="float",
                                                 samples=[0.0, float("nan"), float("inf"), 0.5]))
    write("render_input", "declares_more.wav", wav(2, 44100, 16, declared=1 << 20))
    write("render_input", "truncated_header.wav", wav(2, 44100, 16)[:30])

    write("lv2", "controls_and_blocks", b"".join([
        lv2_run(20), lv2_control(LV2_SPEED, 0.5), lv2_control(LV2_LENGTH, 0.0), lv2_run(40),
        lv2_run(40, in_place=1), lv2_control(LV2_SPEED, 0.0), lv2_run(10),
        lv2_control(LV2_SPEED, float("nan")), lv2_run(5), lv2_control(LV2_SPEED, -0.5),
        lv2_run(30), lv2_control(LV2_SPEED, 1e30), lv2_run(4),
        lv2_control(LV2_LENGTH, float("inf")), lv2_run(0), lv2_run(255)]))
    write("lv2", "activation_and_instances", b"".join([
        lv2_control(LV2_SPEED, 0.75), lv2_run(12), bytes([LV2_TOGGLE_ACTIVE]), lv2_run(12),
        bytes([LV2_TOGGLE_ACTIVE, LV2_TOGGLE_ACTIVE]), lv2_run(3, in_place=1),
        bytes([LV2_NEW_INSTANCE]), lv2_run(7), bytes([LV2_NEW_INSTANCE, LV2_NEW_INSTANCE])]))

    write("clap", "events_and_blocks", b"".join([
        clap_process(20), clap_event(0, 0.5), clap_event(1, 0.0, 9), clap_process(40, double=1),
        clap_process(40, in_place=1), clap_event(0, 0.0), clap_event(0, 0.3, 200), clap_process(10),
        clap_event(0, float("nan")), clap_event(2, 0.5), clap_process(5, double=1, in_place=1),
        clap_event(0, -0.5), clap_event(1, 1e300), clap_process(30), clap_event(0, float("inf")),
        bytes([CLAP_FLUSH]), clap_process(0), clap_process(255, double=1)]))
    write("clap", "activation_and_instances", b"".join([
        clap_event(0, 0.75), clap_process(12), bytes([CLAP_TOGGLE_ACTIVE]), clap_event(1, 0.2),
        bytes([CLAP_FLUSH]), clap_process(12), bytes([CLAP_RESET]), clap_process(3, in_place=1),
        bytes([CLAP_TOGGLE_ACTIVE, CLAP_RESET, CLAP_NEW_INSTANCE]), clap_process(7),
        bytes([CLAP_NEW_INSTANCE, CLAP_NEW_INSTANCE])]))
    write("clap", "states_and_texts", b"".join([
        clap_state(kavro_state(0.25, 0.5)), clap_process(4),
        clap_state(kavro_state(0.25, 0.5)[:15]), clap_state(kavro_state(0.5, 0.5, version=2)),
        clap_state(kavro_state(1.5, 0.5)), clap_state(kavro_state(0.5, 0.5, magic=b"XVRO")),
        clap_state(kavro_state(0.0, 1.0) + b"tail"), clap_state(b""),
        clap_texts(1, 0.125, 16, b"4608 samples"), clap_texts(0, 0.5, 3, b"0.500000"),
        clap_texts(1, 1.0, 0, b"33280"), clap_texts(2, 0.5, 8, b"0.5"),
        clap_texts(0, float("nan"), 8, b"-1e30"), clap_texts(1, 2.0, 5, b"99999999 samples")]))
    write("vst3", "queues_and_blocks", b"".join([
        bytes([0]), vst3_block(20), vst3_queue(VST3_SPEED, [(0, 0.2), (30, 0.5)]),
        vst3_queue(VST3_LENGTH, [(5, 0.0)]), vst3_block(40), vst3_block(40, in_place=1),
        vst3_queue(VST3_SPEED, [(0, float("nan"))]), vst3_block(5),
        vst3_queue(VST3_SPEED, [(-4, 1.5), (99999, -0.5)]), vst3_block(0), vst3_block(30),
        vst3_queue(VST3_BYPASS, [(0, 1.0)]), vst3_block(100), vst3_queue(VST3_UNKNOWN, [(0, 0.5)]),
        vst3_queue(VST3_BYPASS, [(0, 0.0)]), vst3_block(255)]))
    write("vst3", "precision_activation_state", b"".join([
        bytes([1]), vst3_block(12), bytes([VST3_TOGGLE_ACTIVE]), vst3_block(12),
        bytes([VST3_TOGGLE_ACTIVE, VST3_TOGGLE_ACTIVE]), vst3_block(3, in_place=1),
        vst3_state(b""), vst3_state(bytes(range(17))), vst3_state(b"\xff" * 39, per_call=1),
        bytes([VST3_NEW_INSTANCE, 0]), vst3_block(7), bytes([VST3_NEW_INSTANCE, 1]), vst3_block(7)]))

    # A state as the edition writes it (the shared parameter state, then the
    # bypass byte), the same with a newer version, and with a value past 1.
    def param_state(speed, length, version=1):
        return b"KVRO" + struct.pack("<Iff", version, speed, length)
    write("vst3", "states", b"".join([
        bytes([0]), vst3_state(param_state(0.5, 0.25) + b"\x01"), vst3_block(10),
        vst3_state(param_state(0.5, 0.25, version=2) + b"\x00"),
        vst3_state(param_state(1.5, 0.25) + b"\x00", per_call=1),
        vst3_state(param_state(0.0, 1.0) + b"\x00" + b"host data after ours", per_call=2),
        vst3_block(10)]))
    # Garbage of every length around the state's, each ending in a valid
    # bypass byte, so one of them reaches the parameter state's own checks.
    write("vst3", "garbage_states", bytes([0]) + b"".join(
        vst3_state(b"\x41" * (n - 1) + b"\x01") for n in range(8, 34)))


if __name__ == "__main__":
    main()
