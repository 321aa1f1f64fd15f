#!/usr/bin/env python3
"""Writes the Shift_JIS form of every JIS X 0208 character as glibc's iconv
defines them, one per line, for the round-trip tests of a cross build, whose
target libc has no iconv modules under the emulator.

usage: list_shift_jis_characters.py OUTPUT
"""
import subprocess
import sys

# Each row and cell in EUC-JP, which is JIS X 0208 with the high bits set, on a
# line of its own: iconv -c leaves the line empty where it has no character.
codes = b''.join(bytes([row | 0x80, cell | 0x80, 0x0A]) for row in range(0x21, 0x7F) for cell in range(0x21, 0x7F))
done = subprocess.run(['iconv', '-c', '-f', 'EUC-JP', '-t', 'SHIFT_JIS'], input=codes, capture_output=True)
characters = [line for line in done.stdout.split(b'\n') if len(line) == 2]
if done.returncode not in (0, 1) or not characters:
    sys.exit('iconv EUC-JP -> SHIFT_JIS failed: ' + done.stderr.decode(errors='replace'))
with open(sys.argv[1], 'wb') as out:
    out.write(b''.join(character + b'\n' for character in characters))
