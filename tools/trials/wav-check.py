#!/usr/bin/env python3
"""Checks an exported WAV (PCM or 32-bit float, RIFF or RF64): prints its
length, peak and RMS, and counts silent, NaN and infinite samples."""
import math
import sys

import wavfile

path = sys.argv[1]
rate, channels, samples = wavfile.read(path)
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
