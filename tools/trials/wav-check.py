#!/usr/bin/env python3
"""Checks an exported WAV (PCM or 32-bit float, RIFF or RF64): prints its
length, peak and RMS, and counts silent, NaN and infinite samples."""
import math
import struct
import sys

path = sys.argv[1]
data = open(path, "rb").read()
pos, fmt, body = 12, None, None
while pos + 8 <= len(data):
    kind, size = data[pos : pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
    if kind == b"fmt ":
        fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
    elif kind == b"data":
        body = data[pos + 8 : pos + 8 + size] if size != 0xFFFFFFFF else data[pos + 8 :]
        break
    pos += 8 + size + (size & 1)
if fmt is None or body is None:
    sys.exit(path + ": no fmt or data chunk")
tag, channels, rate, _, _, bits = fmt
if tag == 0xFFFE:
    tag = struct.unpack_from("<H", data, data.find(b"fmt ") + 8 + 24)[0]
if tag == 3 and bits == 32:
    samples = struct.unpack("<%df" % (len(body) // 4), body[: len(body) // 4 * 4])
elif tag == 1 and bits in (16, 24, 32):
    width = bits // 8
    count = len(body) // width
    scale = float(1 << (bits - 1))
    samples = [int.from_bytes(body[i * width : (i + 1) * width], "little", signed=True) / scale for i in range(count)]
else:
    sys.exit(f"{path}: format {tag} with {bits} bits not read")
nan = sum(1 for x in samples if math.isnan(x))
inf = sum(1 for x in samples if math.isinf(x))
finite = [x for x in samples if math.isfinite(x)]
peak = max((abs(x) for x in finite), default=0.0)
rms = math.sqrt(sum(x * x for x in finite) / max(len(finite), 1))
zeros = sum(1 for x in finite if x == 0.0)
name = path.rsplit("/", 1)[-1]
print(
    f"{name}: {len(samples) // channels / rate:.2f} s, {channels} channels, peak {peak:.4f}, "
    f"RMS {rms:.4f}, {zeros} silent, {nan} NaN, {inf} infinite samples"
)
sys.exit(1 if nan or inf or peak == 0.0 else 0)
