#!/usr/bin/env python3
"""Writes the texts of the Wine load test, encoded by Python's codecs.

    make_load_samples.py FOLDER SEED

FOLDER receives items 00 to 31, four files each: NN-sjis.txt and NN-jis.txt
hold the same random text of ASCII and JIS X 0208 characters in Shift_JIS and
in JIS, each line ended at random by LF, CR LF or CR (every line holds text,
so that no CR and LF of two lines read as one pair), and about one file in
three without a line end at its end; NN-sjis-crlf.txt and NN-jis-crlf.txt
hold the text with every line ended by CR LF, which is what the converter
makes of either. No line comes near the 1024-byte chunk limit, so the
expected results are the codecs' alone. Sizes: mostly a few KB, eight items
of 32-256 KB and four of 0.6-1 MB, no file over 1 MiB. The same SEED gives
the same files.
"""
import pathlib
import random
import sys

ITEMS = 32
MAX_FILE = 1 << 20
MAX_LINE = 1000  # encoded bytes, well below the chunk limit
ASCII = [chr(c) for c in range(0x20, 0x7F)] + ["\t"]


def repertoire():
    """Every JIS X 0208 character that both codecs map to the same code."""
    characters = []
    for row in range(0x21, 0x7F):
        for cell in range(0x21, 0x7F):
            jis = b"\x1b$B" + bytes([row, cell]) + b"\x1b(B"
            try:
                character = jis.decode("iso2022_jp")
                if len(character) == 1 and character.encode("iso2022_jp") == jis:
                    character.encode("shift_jis")
                    characters.append(character)
            except UnicodeError:
                pass
    return characters


def line(rng, kanji):
    """One line of runs of ASCII and of two-byte characters, never empty."""
    runs = []
    for _ in range(rng.choice((1, 1, 2, 4, 8, 16))):
        if rng.random() < 0.5:
            runs.append("".join(rng.choices(ASCII, k=rng.randint(1, 30))))
        else:
            runs.append("".join(rng.choices(kanji, k=rng.randint(1, 30))))
    text = "".join(runs)
    while len(text.encode("iso2022_jp")) > MAX_LINE:
        text = text[: len(text) // 2]
    return text


def item(rng, kanji, size):
    """The lines of one text whose JIS form, the longer one, has about size bytes."""
    lines, total = [], 0
    while True:
        text = line(rng, kanji)
        grown = total + len(text.encode("iso2022_jp")) + 2
        if lines and grown > size:
            return lines
        lines.append(text)
        total = grown


def main():
    folder = pathlib.Path(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    folder.mkdir(parents=True, exist_ok=True)
    kanji = repertoire()
    sizes = ([rng.randint(600_000, 1_000_000) for _ in range(4)] + [rng.randint(32_000, 256_000) for _ in range(8)]
             + [rng.randint(100, 16_000) for _ in range(ITEMS - 12)])
    rng.shuffle(sizes)
    for number, size in enumerate(sizes):
        lines = item(rng, kanji, size)
        ends = [rng.choice(("\n", "\r\n", "\r")) for _ in lines]
        if rng.random() < 0.35:
            ends[-1] = ""
        mixed = "".join(text + end for text, end in zip(lines, ends))
        crlf = "".join(text + "\r\n" for text in lines)
        files = {
            "sjis": mixed.encode("shift_jis"),
            "jis": mixed.encode("iso2022_jp"),
            "sjis-crlf": crlf.encode("shift_jis"),
            "jis-crlf": crlf.encode("iso2022_jp"),
        }
        for form, data in files.items():
            assert len(data) <= MAX_FILE
            (folder / f"{number:02d}-{form}.txt").write_bytes(data)


if __name__ == "__main__":
    main()
