#!/usr/bin/env python3
"""Writes the sample texts of the Wine tests, encoded by Python's codecs.

    make_samples.py FOLDER

The expected results come from Python, not from our converter: Shift_JIS by
the shift_jis codec, JIS by iso2022_jp (which, like our converter, returns to
ASCII before every line end). Half-width katakana have no place in JIS, so
the JIS side holds their NFKC form, the full-width katakana that mode 1
widens them to, a voiced mark combined with its kana. (NFKC goes to the
half-width katakana alone: it would also make full-width letters ASCII.)

The scenario_*.txt files hold the texts of the transfer scenarios shared
with the host tests (日本, ｶﾞ and "a"), against which that table's bytes are
checked. For the threads test it also writes threads-20k-*.txt and threads-200k-*.txt:
random text of ASCII and JIS X 0208 characters of about 20 KB and 200 KB, in
the four forms of make_load_samples.py (sjis, jis, and their CR LF forms,
which are what the converter makes of either), from a fixed seed.
"""
import pathlib
import random
import re
import sys
import unicodedata

import make_load_samples

# Kanji, kana and punctuation, half-width katakana with a voiced mark, ASCII
# digits and a line of plain ASCII; LF line ends, CR LF only in the results.
TEXT = (
    "日本語のテキスト、漢字かな交じり。\n"
    "ﾃｽﾄ ｶﾞｯｺｳ ﾊﾟﾝ 123\n"
    "plain ASCII line\n"
    "全角ＡＢＣと記号「」※\n"
)


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    wide = re.sub("[\uff61-\uff9f]+", lambda run: unicodedata.normalize("NFKC", run.group()), TEXT)
    samples = {
        "sjis_lines.txt": TEXT.encode("shift_jis"),
        "jis_text.txt": wide.replace("\n", "\r\n").encode("iso2022_jp"),
        "jis_lines.txt": wide.encode("iso2022_jp"),
        "sjis_text.txt": wide.replace("\n", "\r\n").encode("shift_jis"),
    }
    # The texts of the transfer scenarios shared with the host tests.
    scenario = "日本\nｶﾞa\n"
    scenario_wide = scenario.replace("ｶﾞ", "ガ")
    samples.update({
        "scenario_sjis_lines.txt": scenario.encode("shift_jis"),
        "scenario_jis_text.txt": scenario_wide.replace("\n", "\r\n").encode("iso2022_jp"),
        "scenario_jis_lines.txt": scenario_wide.encode("iso2022_jp"),
        "scenario_sjis_text.txt": scenario_wide.replace("\n", "\r\n").encode("shift_jis"),
    })
    for name, data in samples.items():
        (folder / name).write_bytes(data)
    rng = random.Random(20261221)
    kanji = make_load_samples.repertoire()
    for stem, size in (("threads-20k", 20_000), ("threads-200k", 200_000)):
        lines = make_load_samples.item(rng, kanji, size)
        mixed = "".join(text + rng.choice(("\n", "\r\n", "\r")) for text in lines)
        crlf = "".join(text + "\r\n" for text in lines)
        forms = {"sjis": mixed.encode("shift_jis"), "jis": mixed.encode("iso2022_jp"),
                 "sjis-crlf": crlf.encode("shift_jis"), "jis-crlf": crlf.encode("iso2022_jp")}
        for form, data in forms.items():
            (folder / f"{stem}-{form}.txt").write_bytes(data)


if __name__ == "__main__":
    main()
