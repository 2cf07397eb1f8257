#!/usr/bin/env python3
"""Times Pillow's Lanczos resize over a mipmap chain, each level from the one above.

Usage: pillow_chain.py RAW_FILE WIDTH HEIGHT REPEATS
RAW_FILE holds WIDTH x HEIGHT pixels of 3 bytes blue, green, red, rows from the top.
Prints the fastest of REPEATS chains in seconds.
"""
import sys
import time

from PIL import Image


def main():
    path, width, height, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with open(path, "rb") as f:
        data = f.read()
    top = Image.frombytes("RGB", (width, height), data, "raw", "BGR")
    lanczos = getattr(Image, "Resampling", Image).LANCZOS
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        level, w, h = top, width, height
        while w > 1 or h > 1:
            w, h = max(1, w // 2), max(1, h // 2)
            level = level.resize((w, h), lanczos)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f}")


if __name__ == "__main__":
    main()
