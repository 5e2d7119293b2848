#!/usr/bin/env python3
"""Writes the seed scripts of the frame fuzzer into fuzz/corpus/.

Each seed is a hand-made call script in the encoding that frame_fuzzer.cpp
reads: an op byte (bit 0 the instance, kind << 1), then the op's operands.
The seeds start the fuzzer from the roads a host takes (start-up, scenes,
widths and layouts, two instances) and from each kind of refused call.

    python3 fuzz/make_corpus.py            # rewrites fuzz/corpus/*.bin
"""
import os
import struct

QUERY, INIT, VERSION, FRAME = 0, 1, 2, 3


def op(kind, slot=0):
    return bytes([(kind << 1) | slot])


def in_range(k):
    """A value() operand that picks lo + k % (hi - lo + 1)."""
    return bytes([6]) + struct.pack("<HH", k & 0xFFFF, k >> 16)


# Edits of the parameter list (the field numbers of edit_list()).
def channels(n):
    return bytes([0]) + in_range(n - 1)


def width(bits):
    return bytes([1, {16: 0, 32: 1, 24: 2}[bits]])


def blockmode(m):
    return bytes([2]) + in_range(m)


def rate(index):  # index into 8000, 11025, ..., 192000
    return bytes([3, index])


def budget(b):
    return bytes([5]) + in_range(b + 2)


def bands(group, n):
    return bytes([6]) + in_range(n) + bytes([group])  # the count, then the group


def band_gain(group, band, gain):
    return bytes([7, (group << 4) | band, 1]) + in_range(gain + 250)


def samples(n):
    return bytes([13, 0]) + in_range(n)


def raw_value(field, word):
    return bytes([field, 4]) + struct.pack("<i", word)


def manual():
    return bytes([14])


def scene(p):
    return bytes([15, p - 1])


def init(slot=0, ptr_mode=2, size_mode=1, extra=b""):
    return op(INIT, slot) + bytes([(ptr_mode << 3) | 1, size_mode]) + extra


def frame(edits=(), slot=0, variant=4, bufs=0x00, offs=0x00, data=b"", path=0, long=None):
    """path: bits 4..6 of the op byte; long: samples per channel of a long frame."""
    out = bytes([op(FRAME, slot)[0] | (path << 4), len(edits)]) + b"".join(edits)
    out += bytes([variant | (0xF0 if long else 0), bufs, offs])
    if long:
        out += struct.pack("<HB", (long - 2049) & 0xFFFF, (long - 2049) >> 16)
    return out + bytes([len(data)]) + data


# The precision extension: calls 1..6 of the version op's bits 4..6.
def precise_query(slot=0):
    return bytes([(1 << 4) | (VERSION << 1) | slot, 1])


PRECISE, EXACT, NO_MODE = 0, 3, 5


def set_precision(mode, slot=0, record=2):
    """record: 0 null, 1 a copy of the configuration record, 2 its own."""
    return bytes([(2 << 4) | (VERSION << 1) | slot, record, mode])


def get_precision(slot=0, record=2, null_answer=False):
    return bytes([(6 << 4) | (VERSION << 1) | slot, record | (0 if null_answer else 8)])


def precise_init(slot=0):
    """A block of the size the extension's query asked for."""
    return precise_query(slot) + init(slot, size_mode=0)


def ramp(n):
    return bytes((7 * k) & 0xFF for k in range(n))


SEEDS = {
    # The start-up road: ten bands, budget 4, then filtered frames.
    "startup": init() + b"".join(frame(data=ramp(64)) for _ in range(6)),
    "scenes": init() + frame([scene(1)]) + frame() + frame([scene(2)]) + frame([scene(22)])
    + frame([manual(), scene(16), rate(3)]) + frame() + frame(),
    "widths_layouts": init() + frame([width(32), blockmode(1), channels(6)], data=ramp(200))
    + frame([width(24), samples(7)]) + frame([width(16), blockmode(0), channels(1)]) + frame(),
    "budgets": init() + frame([budget(1)]) + frame() + frame([budget(0)]) + frame()
    + frame([budget(-1), rate(8)]) + frame([budget(12)]) + frame([band_gain(0, 3, 60)]) + frame(),
    "two_instances": init(0) + init(1, size_mode=7) + frame(slot=0) + frame([scene(5)], slot=1)
    + frame(slot=0) + frame([rate(0)], slot=1) + init(0) + frame(slot=0) + frame(slot=1),
    "bad_inits": op(QUERY) + bytes([1]) + op(INIT) + bytes([0, 0])  # null record
    + op(INIT) + bytes([(1 << 3) | 1, 1])  # null block
    + init(ptr_mode=4)  # 4-aligned only
    + init(ptr_mode=5, extra=bytes([3]))  # misaligned
    + init(size_mode=3, extra=bytes([0]))  # one byte short
    + init(size_mode=5, extra=struct.pack("<i", 5)) + init(size_mode=2, extra=bytes([2]))
    + frame() + op(VERSION),
    "bad_frames": frame() + init()  # a frame before any init
    + frame(variant=0) + frame(variant=1) + frame(variant=2) + frame(variant=3)
    + frame([raw_value(0, 9)]) + frame([raw_value(0, 0)]) + frame([channels(2), bytes([13, 0, 4]) + struct.pack("<i", -1)])
    + frame([samples(64)], bufs=0x0F) + frame(bufs=0x60) + frame(offs=0x41) + frame(offs=0x88)
    + frame([manual(), bands(0, 11)]) + frame([raw_value(6, -1)]) + frame([manual()]),
    "empty_frames": init() + frame([samples(0)], bufs=0x6F) + frame([samples(0), width(32)], bufs=0x6F)
    + frame([samples(4)], bufs=0x50) + frame([samples(1), channels(8)], bufs=0x50),
    # The precision extension: switched on and off mid-stream, both widths, a
    # scene, a redesign, every precise path, a long frame, in place.
    "precise_road": precise_init() + set_precision(PRECISE) + get_precision()
    + b"".join(frame(data=ramp(64), path=p) for p in (0, 1, 3, 1))
    + frame([width(32), channels(6)], path=1, data=ramp(255)) + frame(path=4)
    + frame([scene(7)], path=2) + frame(path=3) + frame(bufs=0x50, path=1)
    + frame([band_gain(0, 0, -120), budget(1)], path=1) + frame(path=4)
    + set_precision(EXACT) + frame() + get_precision() + set_precision(PRECISE) + frame(path=1)
    + frame(long=4000, path=1) + frame(long=3000, path=4) + init() + frame() + get_precision(),
    # Refused extension calls: a record-sized block, null and copied records,
    # an unknown mode, a null answer; two instances, one never switched.
    "precise_refused": get_precision() + set_precision(PRECISE) + init() + set_precision(PRECISE)
    + set_precision(PRECISE, record=0) + set_precision(PRECISE, record=1) + set_precision(NO_MODE)
    + get_precision(null_answer=True) + get_precision(record=1) + op(QUERY) + bytes([1])
    + precise_init(1) + set_precision(EXACT, slot=1) + frame(slot=1) + frame(slot=0)
    + set_precision(PRECISE, slot=1) + frame(slot=1, path=1) + frame(slot=0) + frame(variant=0, slot=1),
    # One precise low shelf on one 32-bit channel at 192 kHz, steady: the
    # frames the ideal-recursion bound applies to, on every path.
    "precise_one_band": precise_init() + set_precision(PRECISE)
    + frame([width(32), channels(1), bands(0, 1), rate(9)], data=ramp(255))
    + b"".join(frame(path=p, data=ramp(255)) for p in (1, 1, 3, 1, 4, 2))
    + frame([samples(2048)], path=1) + frame(long=20000, path=3),
    # Eight precise channels of ten bands, two of them boosted 12 dB, on the
    # SSE4.1 (40 vectors a job) and AVX2 paths, long frames of both widths:
    # chunks that clip in some vectors and not in others, and the chunks
    # after them.
    "precise_clipping": precise_init() + set_precision(PRECISE)
    + frame([channels(8), width(16), band_gain(0, 1, 120), band_gain(0, 6, 120)], path=3, data=ramp(255))
    + frame(long=3000, path=3) + frame(long=2100, path=4)
    + frame([width(32), blockmode(1)], long=2600, path=3) + frame(long=2200, path=6),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.path.join(here, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, script in SEEDS.items():
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(script)


if __name__ == "__main__":
    main()
