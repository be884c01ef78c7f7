#!/usr/bin/env python3
"""The MusE trial's click track and its measure.
  muse-clicks.py write PATH    4 s of stereo 16-bit WAV at 48 kHz, silent
                               but for a click of 0.5 at each second's half
  muse-clicks.py whole PATH    succeeds once a render of it (PCM or 32-bit
                               float WAV) holds the 4 s
  muse-clicks.py offset PATH   how late the render brings each click:
                               prints "N samples late, peak P" when every
                               click in every channel comes equally late,
                               else each one
The render's strongest sample within 2000 samples before and 4000 after a
click is taken for it: the plug-in's response at its default settings
peaks where its latency puts the click."""
import struct
import sys

import wavfile

RATE, FRAMES, LEVEL = 48000, 4 * 48000, 0.5
CLICKS = [RATE // 2 + k * RATE for k in range(4)]


def write(path):
    samples = bytearray(4 * FRAMES)
    click = round(LEVEL * 32768)
    for at in CLICKS:
        struct.pack_into("<hh", samples, 4 * at, click, click)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 2, RATE,
                         4 * RATE, 4, 16, b"data", len(samples))
    open(path, "wb").write(header + samples)


def channels(path):
    _, count, samples = wavfile.read(path)
    return [samples[c::count] for c in range(count)]


def whole(path):
    sys.exit(0 if len(channels(path)[0]) >= FRAMES else 1)


def offset(path):
    found = []
    for samples in channels(path):
        for at in CLICKS:
            window = [abs(x) for x in samples[at - 2000 : at + 4000]]
            if not window or max(window) == 0.0:
                sys.exit(f"{path}: no click near sample {at}")
            peak = max(window)
            found.append((window.index(peak) - 2000, peak))
    if len({lag for lag, _ in found}) == 1:
        print(f"{found[0][0]} samples late, peak {found[0][1]:.4f}")
    else:
        print("clicks late by " + ", ".join(f"{lag} (peak {peak:.4f})" for lag, peak in found))


{"write": write, "whole": whole, "offset": offset}[sys.argv[1]](sys.argv[2])
