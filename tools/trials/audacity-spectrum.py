#!/usr/bin/env python3
"""Compares the spectrum of a processed WAV with the unprocessed one: the
level of each third-octave band named, processed over unprocessed, in dB,
per channel (averaged periodograms of Hann-windowed blocks).
  audacity-spectrum.py UNPROCESSED.wav PROCESSED.wav [HZ:OP:DB ...]
Each HZ:OP:DB is a check of both channels' band at HZ: OP "gt" (above DB),
"lt" (below DB) or "near" (within DB of 0). Prints one line, the bands of
the checks (60 Hz, 1 kHz and 8 kHz without any) and "as expected" or the
checks that failed; exits 1 on a failed check."""
import sys

import numpy as np

import wavfile


def read(path):
    rate, channels, samples = wavfile.read(path)
    return rate, np.array(samples).reshape(-1, channels)


def spectrum(samples, size=8192):
    window = np.hanning(size)
    blocks = [samples[i : i + size] for i in range(0, len(samples) - size + 1, size // 2)]
    return np.mean([np.abs(np.fft.rfft(b * window)) ** 2 for b in blocks], axis=0)


rate, before = read(sys.argv[1])
_, after = read(sys.argv[2])
if min(len(before), len(after)) < 8192:
    print(f"{sys.argv[2].rsplit('/', 1)[-1]}: {len(after)} samples, too short to compare")
    sys.exit(1)
checks = [c.split(":") for c in sys.argv[3:]]
bands = sorted({float(hz) for hz, _, _ in checks}) or [60.0, 1000.0, 8000.0]
freqs = np.fft.rfftfreq(8192, 1.0 / rate)
level = {}
for ch in range(min(before.shape[1], after.shape[1])):
    ref, out = spectrum(before[:, ch]), spectrum(after[:, ch])
    for hz in bands:
        band = (freqs >= hz / 2 ** (1 / 6)) & (freqs <= hz * 2 ** (1 / 6))
        level[ch, hz] = 10 * np.log10(out[band].sum() / ref[band].sum())
names = "LR" if before.shape[1] == 2 else [str(c + 1) for c in range(before.shape[1])]
text = "; ".join(
    f"{names[ch]}: " + ", ".join(f"{hz:g} Hz {level[ch, hz]:+.1f} dB" for hz in bands)
    for ch in sorted({c for c, _ in level})
)
failed = []
for hz, op, db in checks:
    for (ch, band), value in level.items():
        if band != float(hz):
            continue
        ok = {"gt": value > float(db), "lt": value < float(db), "near": abs(value) <= float(db)}[op]
        if not ok:
            failed.append(f"{names[ch]} {hz} Hz not {op} {db} dB")
print(text + (" (" + ("as expected" if not failed else "; ".join(failed)) + ")" if checks else ""))
sys.exit(1 if failed else 0)
