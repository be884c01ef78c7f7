"""Reads the WAV files of the trials (PCM of 16, 24 or 32 bits or 32-bit
float; RIFF or RF64, the extensible header included)."""
import struct
import sys


def read(path):
    """(rate, channel count, the samples interleaved, as floats): the data
    chunk as far as the file holds it, so a render still being written
    reads as its whole frames so far."""
    data = open(path, "rb").read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        kind, size = data[pos : pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if kind == b"fmt ":
            fmt = list(struct.unpack_from("<HHIIHH", data, pos + 8))
            if fmt[0] == 0xFFFE:  # the extensible header: its subformat's tag
                fmt[0] = struct.unpack_from("<H", data, pos + 8 + 24)[0]
        elif kind == b"data" and fmt:
            tag, channels, rate, _, _, bits = fmt
            body = data[pos + 8 :] if size == 0xFFFFFFFF else data[pos + 8 : pos + 8 + size]
            width = bits // 8
            body = body[: len(body) // (width * channels) * width * channels]
            count = len(body) // width
            if tag == 3 and bits == 32:
                samples = struct.unpack("<%df" % count, body)
            elif tag == 1 and bits in (16, 32):
                scale = float(1 << (bits - 1))
                samples = [v / scale for v in struct.unpack("<%d%s" % (count, "h" if bits == 16 else "i"), body)]
            elif tag == 1 and bits == 24:
                samples = [int.from_bytes(body[i : i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(body), 3)]
            else:
                sys.exit(f"{path}: format {tag} with {bits} bits not read")
            return rate, channels, list(samples)
        pos += 8 + size + (size & 1)
    sys.exit(path + ": no fmt or data chunk")
