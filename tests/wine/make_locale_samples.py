#!/usr/bin/env python3
"""Writes the texts of the code page tests, encoded by Python's codecs.

    make_locale_samples.py FOLDER

Every expected result comes from Python, not from our converter or from the
system: Shift_JIS by shift_jis, JIS by iso2022_jp (which returns to ASCII
before every line end, as our converter does), Unicode by utf-16-le and
utf-8. The text keeps to characters that shift_jis and Windows' code page
932 (Python's cp932) spell alike, so that the system's own conversions and
Python's agree; the script checks that. Half-width katakana have no place in
JIS: the JIS side holds the full-width katakana that mode 1 widens them to,
a voiced mark combined with its kana (their NFKC form; NFKC goes to the
half-width katakana alone, as it would also make full-width letters ASCII).
"""
import pathlib
import re
import sys
import unicodedata

# Kanji, hiragana, katakana and punctuation, half-width katakana with sound
# marks, full-width letters, symbols and plain ASCII: none of it in code page
# 1252, and in 936 only as other bytes.
TEXT = (
    "メモ：日本語のテキスト、漢字かな交じり。\n"
    "ﾃｽﾄ ｶﾞｯｺｳ ﾊﾟﾝ 123\n"
    "plain ASCII line\n"
    "全角ＡＢＣと記号「」※〒\n"
)
# What a Linux program copies: another text, so that what Wine pastes can
# never pass for it, with the JIS standard's 〜−‖, as Linux programs spell them.
COPIED = "クリップボードの文字、ｶﾀｶﾅ付き。\nsecond line ＃２ 〜−‖\n"
# JIS X 0208 has no row 13, so no codec writes it: these are its bytes.
NEC_LINE = b"\x1b$B\x2d\x70\x1b(B\r\n"
NEC_SJIS = b"\x87\x90\r\n"
# What a program of code page 1252 makes of TEXT for its own CF_TEXT.
LOSSY = TEXT.encode("cp1252", errors="replace").decode("cp1252")
# The owners of the code page matrix: CF_TEXT in the code page the clipboard
# says it is in, of characters that 1252, 936 and 932 all have as other bytes,
# and other Unicode text, so that the saved file shows which one was taken.
MATRIX_ANSI = "±×÷ §° A\n"
MATRIX_UNICODE = "日本語 〜−‖ ¢£¬ テキスト\n"
# Code points of the JIS standard tables, which code page 932 spells with
# others (the same characters as ～－∥￠￡￢―￣), then é and ¥, which the
# system's best fit makes e and \: nothing replaced. In JIS, — and ‾, which
# iso2022_jp does not take, are spelled as their JIS X 0208 characters.
JIS_STANDARD = "〜−‖¢£¬—‾ é¥\n"
JIS_STANDARD_AS_932 = "～－∥￠￡￢―￣ e\\\n"
JIS_STANDARD_FOR_JIS = "〜−‖¢£¬―￣ e\\\n"
# Code page 932 spells these twice, and Windows writes their IBM extension
# codes (FA40-FC4B); mode 1 writes each as the JIS code of its first twin in
# code page 932, NEC's selection here. The expected JIS is checked below by
# decoding it as Shift_JIS with cp932, not taken from our table.
IBM_TWINS = "髙﨑ⅰ纊\n"
IBM_TWINS_SJIS = bytes.fromhex("fb fc fa b1 fa 40 fa 5c")
IBM_TWINS_JIS = b"\x1b$B" + bytes.fromhex("7c 62 79 75 7c 71 79 21") + b"\x1b(B\r\n"
# 丂 is in no JIS set: it becomes "?".
UNENCODABLE = "x丂\n"


def crlf(text):
    return text.replace("\n", "\r\n")


def widen(text):
    return re.sub("[\uff61-\uff9f]+", lambda run: unicodedata.normalize("NFKC", run.group()), text)


def utf16(text):
    return text.encode("utf-16-le")


def jis_pairs_as_shift_jis(codes):
    """The Shift_JIS bytes of JIS X 0208 codes, by the grid's arithmetic."""
    out = bytearray()
    for j1, j2 in zip(codes[0::2], codes[1::2]):
        q, r = divmod((j1 - 0x21) * 94 + (j2 - 0x21), 188)
        out += bytes([q + 0x81 + (0x40 if q + 0x81 > 0x9F else 0), r + 0x40 + (1 if r + 0x40 > 0x7E else 0)])
    return bytes(out)


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    wide = widen(TEXT)
    for text in (TEXT, wide, COPIED, widen(COPIED)):
        assert text.encode("shift_jis") == text.encode("cp932"), "the text must mean the same in cp932"
    assert NEC_SJIS.decode("cp932").encode("cp932") != NEC_SJIS, "the NEC character must not come back"
    jis = crlf(wide).encode("iso2022_jp")
    nul = b"\0\0"
    samples = {
        # Blocks that owners place, ended by a NUL unless said: the text as
        # Unicode, as Shift_JIS, and as a code page 1252 program's lossy
        # CF_TEXT of it; and the JIS text as Unicode.
        "unicode_block.txt": utf16(crlf(TEXT)) + nul,
        "unicode_unterminated_block.txt": utf16(crlf(TEXT)),
        "unicode_nul_block.txt": utf16(crlf(TEXT)) + nul + utf16("not part of the text") + nul,
        "unicode_empty_block.txt": nul,
        "sjis_block.txt": crlf(TEXT).encode("shift_jis") + b"\0",
        "lossy_block.txt": crlf(LOSSY).encode("cp1252") + b"\0",
        "lossy_unicode_block.txt": utf16(crlf(LOSSY)) + nul,
        "jis_unicode_block.txt": utf16(jis.decode("ascii")) + nul,
        # The text as a Shift_JIS file (what mode 0 moves unchanged), and its
        # JIS form (a mode 1 save of any of the owners' text, a mode 1 load
        # of sjis.txt), also as the Unicode text a reader sees of it.
        "sjis.txt": crlf(TEXT).encode("shift_jis"),
        "jis.txt": jis,
        "jis_unicode.txt": utf16(jis.decode("ascii")),
        # The JIS file, LF line ends, that a mode 2 load reads, and what it
        # puts: Shift_JIS with CR LF, and the same text as Unicode.
        "jis_lines.txt": wide.encode("iso2022_jp"),
        "sjis_widened.txt": crlf(wide).encode("shift_jis"),
        "sjis_widened_unicode.txt": utf16(crlf(wide)),
        # A character that code page 932 spells two ways: JIS row 13, cell
        # 80 (NEC's ≒, Shift_JIS 87 90) comes back from Unicode as row 2's ≒
        # (81 E0). Only CF_TEXT keeps it; the file is its own expected save.
        "jis_nec_line.txt": NEC_LINE,
        "jis_nec_unicode.txt": utf16(NEC_SJIS.decode("cp932")),
        # What a Linux program copies, and its JIS form; what it pastes after
        # a mode 2 load of jis_lines.txt (Wine gives it LF line ends).
        "xclip_copy.txt": COPIED.encode("utf-8"),
        "xclip_copy_jis.txt": crlf(widen(COPIED)).encode("iso2022_jp"),
        "xclip_paste.txt": wide.encode("utf-8"),
    }
    for code_page, codec in ((932, "cp932"), (936, "gbk"), (1252, "cp1252")):
        samples[f"matrix_ansi_{code_page}_block.txt"] = crlf(MATRIX_ANSI).encode(codec) + b"\0"
    assert JIS_STANDARD_AS_932.encode("cp932") == JIS_STANDARD_FOR_JIS.encode("shift_jis"), "the same JIS characters"
    samples.update({
        "matrix_ansi_jis.txt": crlf(MATRIX_ANSI).encode("iso2022_jp"),
        "matrix_unicode_block.txt": utf16(crlf(MATRIX_UNICODE)) + nul,
        "matrix_unicode_jis.txt": crlf(MATRIX_UNICODE).encode("iso2022_jp"),
        "locale_japanese_block.txt": (0x0411).to_bytes(4, "little"),
        "locale_english_block.txt": (0x0409).to_bytes(4, "little"),
        "jis_standard_block.txt": utf16(crlf(JIS_STANDARD)) + nul,
        "jis_standard_jis.txt": crlf(JIS_STANDARD_FOR_JIS).encode("iso2022_jp"),
        "unencodable_block.txt": utf16(crlf(UNENCODABLE)) + nul,
        "unencodable_jis.txt": crlf(UNENCODABLE).encode("iso2022_jp", errors="replace"),
    })
    assert IBM_TWINS_SJIS.decode("cp932") + "\n" == IBM_TWINS, "the IBM extension codes of the text"
    twins = jis_pairs_as_shift_jis(IBM_TWINS_JIS[3:-5])
    assert twins.decode("cp932") + "\n" == IBM_TWINS and twins != IBM_TWINS_SJIS, "JIS of their twins"
    samples.update({
        "ibm_twins_block.txt": utf16(crlf(IBM_TWINS)) + nul,
        "ibm_twins_sjis_block.txt": IBM_TWINS_SJIS + b"\r\n\0",
        "ibm_twins_jis.txt": IBM_TWINS_JIS,
    })
    for name, data in samples.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
