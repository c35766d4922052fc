#!/usr/bin/env python3
"""Writes the alarm sounds data/warning.wav and data/crash.wav (run from the repository root).
Both are one-second loops of 44100 Hz, 2-channel, signed 16-bit PCM, the format the player
opens the sound device with, so they start and end at silence and loop without a click.

- warning: a soft two-tone chime, E5 then C5, each struck and fading away: once a second.
- crash: a harsh siren that switches between 1000 Hz and 1600 Hz eight times a second, with a
  square-like tone, clearly more urgent and a good deal louder than the chime.

Python's standard library only; the output is committed, so a build does not need this script."""

import math
import os
import struct
import sys
import wave

OUT = sys.argv[1] if len(sys.argv) > 1 else "data"
RATE = 44100
SECONDS = 1.0
N = int(RATE * SECONDS)


def fade(i, n, ms=4.0):
    """Short linear ramps at both ends of a piece, so that joins do not click."""
    ramp = int(RATE * ms / 1000.0)
    return min(1.0, i / ramp, (n - 1 - i) / ramp)


def chime():
    samples = []
    notes = [(659.25, 0.00), (523.25, 0.50)]  # (frequency, start in seconds)
    length = 0.45
    for i in range(N):
        t = i / RATE
        v = 0.0
        for f, start in notes:
            u = t - start
            if 0.0 <= u < length:
                env = min(1.0, u / 0.008) * math.exp(-u * 6.0) * fade(int(u * RATE), int(length * RATE))
                # a touch of the octave gives the bell-like colour
                v += env * (math.sin(2 * math.pi * f * u) + 0.25 * math.sin(4 * math.pi * f * u))
        samples.append(0.36 * v)
    return samples


def siren():
    samples = []
    phase = 0.0
    segment = RATE // 8
    for i in range(N):
        f = 1000.0 if (i // segment) % 2 == 0 else 1600.0
        phase += 2 * math.pi * f / RATE
        # odd harmonics up to the 7th: a square-like, rasping tone well below the Nyquist limit
        v = sum(math.sin(k * phase) / k for k in (1, 3, 5, 7))
        samples.append(0.55 * v * fade(i, N))
    return samples


def write(name, samples):
    frames = bytearray()
    for s in samples:
        x = max(-32767, min(32767, int(round(s * 32767))))
        frames += struct.pack("<hh", x, x)
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    print("wrote", path)


if __name__ == "__main__":
    write("warning.wav", chime())
    write("crash.wav", siren())
