#!/usr/bin/env python3
"""Independent encoder of the explored-map download.

Makes random grids and writes, one grid a line: x y <download hex> <grid words hex>.
The download is a sequence of blocks, one for every 16 rows: a little-endian u16 length, then
runs that alternate between 0 and 1 starting with 0. A run's length is written as bytes of 255
followed by one byte below 255 whose sum is the length; the first run of a block writes its
length, every later run its length minus 1. The grid words are the bits row-major, bit i in
word i // 32 at position i % 32; rows past the last whole block stay 0.
"""
import random
import struct
import sys


def run_bytes(n):
    out = bytearray()
    while n >= 255:
        out.append(255)
        n -= 255
    out.append(n)
    return out


def encode_block(bits):
    out = bytearray()
    value, i, first = 0, 0, True
    while i < len(bits):
        j = i
        while j < len(bits) and bits[j] == value:
            j += 1
        n = j - i
        if first:
            out += run_bytes(n)
        elif n == 0:
            raise AssertionError("later runs are never empty")
        else:
            out += run_bytes(n - 1)
        first = False
        i = j
        value ^= 1
    return out


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    grids = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(seed)
    for _ in range(grids):
        x = 32 * rng.randint(1, 8)
        y = rng.randint(1, 70)
        style = rng.randint(0, 3)
        if style == 0:
            density = rng.random()
            bits = [1 if rng.random() < density else 0 for _ in range(x * y)]
        elif style == 1:  # long runs: 255 continuations
            bits, v = [], rng.randint(0, 1)
            while len(bits) < x * y:
                bits += [v] * rng.randint(1, 900)
                v ^= 1
            bits = bits[: x * y]
        elif style == 2:
            bits = [0] * (x * y)
        else:
            bits = [1] * (x * y)
        data = bytearray()
        for b in range(y // 16):
            block = encode_block(bits[b * 16 * x:(b + 1) * 16 * x])
            data += struct.pack("<H", len(block)) + block
        decoded = bits[: (y // 16) * 16 * x] + [0] * (x * y - (y // 16) * 16 * x)
        words = []
        for w in range(x * y // 32):
            v = 0
            for k in range(32):
                v |= decoded[w * 32 + k] << k
            words.append(v)
        print(x, y, data.hex() or "-", "".join("%08x" % w for w in words))


if __name__ == "__main__":
    main()
