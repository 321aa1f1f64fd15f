#!/usr/bin/env python3
"""`slateload convert` in blocks on 1, 2, 3 and 8 threads, from files and
through pipes and from standard input that is a file read in part, gives
the bytes of the engine's one-stream conversion.

    block_identity_test.py SLATELOAD ONE_STREAM_CONVERT [WINE WINESERVER]

With WINE, SLATELOAD is slateload.exe, run under Wine on 1 and 4 threads.

A block is about 1 MiB and ends behind a line end (CR or LF), so the inputs
run over several blocks: the Japanese manual pages, random bytes rich in the
codes that matter, JIS whose shift state runs across block boundaries (and
8-bit bytes that act as shift codes), lines of exactly 1 MiB and longer,
lines longer than a block's slot (cut inside, where the walk names a
place), text with no line end at all (a line cut into chunks of at most 1
KiB over several MiB, and into blocks where its chunks' tails start),
conversions that outgrow their slot, CR-only text, CR LF pairs split by a cut, an
end-of-file mark in a later block, empty input, no final line end.

`convert --from/--to` runs in the same blocks: its output at every thread
count is held to Python's codecs (the source decoded, its line ends
converted, encoded again), and bad input to the first place Python's
decoder finds, whatever block it lies in.
"""
import gzip
import os
import re
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM = ONE_STREAM = WINESERVER = None
RUNNER = []
MIB = 1024 * 1024
THREADS = (1, 2, 3, 8)
MANPAGES_JA = pathlib.Path("/usr/share/man/ja")


def manual_pages(limit):
    """The text of the Japanese manual pages, up to `limit` characters, with
    no control bytes but TAB and LF; '' where manpages-ja is missing."""
    parts, size = [], 0
    for path in sorted(MANPAGES_JA.rglob("*.gz")) if MANPAGES_JA.is_dir() else []:
        if path.is_symlink():
            continue
        text = gzip.open(path).read().decode("utf-8", "ignore")
        parts.append(text)
        size += len(text)
        if size >= limit:
            break
    controls = {c: None for c in list(range(0x20)) + [0x7F] if c not in (0x09, 0x0A)}
    return "".join(parts).translate(controls)[:limit]


def random_bytes(rng, size, mark=True):
    """Uniform bytes, but with LF nine times as common (from the bytes 0 to
    7), so lines are short; without the end-of-file mark if mark is False."""
    table = bytes([0x0A] * 8 + list(range(8, 256)))
    if not mark:
        table = table.replace(b"\x1a", b"\x0a")
    return rng.randbytes(size).translate(table)


def weighted_random(rng, size):
    """Bytes where line ends, escape sequences, shift codes (with and without
    the high bit), lead bytes and katakana are common; no end-of-file mark."""
    pieces = [b"\n", b"\r\n", b"\r", b"\x1b$B", b"\x1b(B", b"\x1b(I", b"\x1b(J", b"\x0e", b"\x0f", b"\x8e", b"\x8f",
              b"\x9b\xa4\xc2", b"\x9b\xa8\xc2", b"\x00", b"\x82\xa0", b"\x88\x9f", b"\xb1", b"\xde", b"\xf0\x40",
              b"\x24\x22", b"\x30\x21", b"abcdefgh", b"\x7f", b"\xff"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(pieces)
        if rng.random() < 0.4:
            out += bytes(rng.randrange(0x21, 0x7f) for _ in range(rng.randrange(1, 40)))
    return bytes(out[:size])


def jis_shift_across_blocks(rng):
    """JIS whose sets stay selected for many lines, across every block
    boundary: two-byte codes, then katakana by SO, then by ESC ( I, then
    the same with 8-bit shift codes; each run several MiB long."""
    kanji = bytes(range(0x30, 0x50)) * 8  # pairs of JIS X 0208 kanji rows, in the two-byte set
    out = bytearray()
    for opener, closer, body in [(b"\x1b$B", b"\x1b(B", kanji), (b"\x0e", b"\x0f", bytes(range(0x21, 0x60))),
                                 (b"\x1b(I", b"\x1b(B", bytes(range(0x21, 0x60))),
                                 (b"\x8e", b"\x8f", bytes(range(0x21, 0x60))),
                                 (b"\x9b\xa4\xc2", b"\x9b\xa8\xc2", kanji)]:
        out += opener
        end = len(out) + 3 * MIB
        while len(out) < end:
            start = rng.randrange(0, len(body) // 2) * 2
            out += body[start:start + rng.randrange(2, 120) * 2] + rng.choice([b"\n", b"\r\n"])
        out += closer + b"ascii again\r\n"
    return bytes(out)


def long_lines():
    """Lines of 1 MiB - 1, exactly 1 MiB and 1 MiB + 1 bytes, one of 3 MiB
    with two-byte characters, and CR LF pairs astride the block's end."""
    out = bytearray()
    for length in (MIB - 1, MIB, MIB + 1):
        out += b"a" * length + b"\n"
    out += "漢字".encode("shift_jis") * (3 * MIB // 4) + b"\r\n"
    for shift in range(-3, 3):
        out += b"b" * (MIB + shift) + b"\r\n"
    return bytes(out)


def cuts_at_carriage_returns():
    """JIS with lone CRs for line ends and the two-byte set selected across
    many of them, then CR LF, CR CR LF and LF CR astride every MiB of a
    file (a regular file is cut behind the first line end from each MiB's
    last byte on, so the cut falls between the pair)."""
    kanji = bytes(range(0x30, 0x50)) * 4
    out = bytearray(b"\x1b$B")
    while len(out) < 3 * MIB:
        out += kanji[:2 * (len(out) % 50 + 1)] + b"\r"
    out += b"\x1b(Bascii\r"
    pairs = [b"\r\n", b"\r\r\n", b"\n\r", b"\r\n\n"]
    for k, pair in enumerate(pairs, start=1):
        while len(out) < (k + 3) * MIB - 1:
            out += b"\x1b$B\x30\x21\x1b(B line " + b"x" * (len(out) % 37) + b"\n"
        del out[(k + 3) * MIB - 1:]
        out += pair + b"\x1b$B\x30\x22"  # the next block opens in the kanji set
    return bytes(out)


def lines_past_the_slot():
    """Lines far longer than a block's slot, converted in turn as one
    stream: JIS whose two-byte set runs on over the line and the lines after
    it, and Shift_JIS katakana between ASCII letters, which grows four and a
    half times and outgrows its slot even in lines of a block's length."""
    kanji = bytes(range(0x30, 0x50)) * 8
    jis = b"\x1b$B" + kanji * (5 * MIB // len(kanji)) + b"\r\n" + (kanji[:80] + b"\n") * 40000 + b"\x1b(B\n"
    kana = b"\xb1a" * (3 * MIB) + b"\r\n" + (b"\xb1a" * 300 + b"\n") * 20000
    return jis, kana


def without_line_ends():
    """Text with no CR and no LF, several MiB long, so one line runs through
    every block and its chunks' cuts fall anywhere: ASCII, Shift_JIS
    two-byte text, katakana, Shift_JIS mixing one- and two-byte characters
    (a chunk's carried tail then varies), JIS with escapes and 8-bit shift
    codes, a NUL inside (the line's rest is dropped), an end-of-file mark
    inside, lengths around a block and a block's slot. (mode, name, bytes)."""
    mixed = ("漢字カナ" + "ｱｲｳ" + "abc").encode("shift_jis")
    kanji = bytes(range(0x30, 0x50)) * 8
    jis = (b"\x1b$B" + kanji * 40 + b"\x1b(Bascii \x0e\x31\x32\x0f \x1b(I\x33\x1b(B"
           + b"\x8e\x34\x8f\x9b\xa4\xc2" + kanji[:64] + b"\x9b\xa8\xc2")
    slot = MIB + 128 * 1024
    table = [(1, "ASCII", b"x" * (3 * MIB + 5)),
             (1, "Shift_JIS two-byte text", "漢字".encode("shift_jis") * (MIB + 3)),
             (1, "katakana", b"\xb1\xde" * (MIB + 7)),
             (1, "mixed Shift_JIS", mixed * (4 * MIB // len(mixed))),
             (2, "JIS with escapes and shifts", jis * (4 * MIB // len(jis))),
             (2, "JIS two-byte set selected once", b"\x1b$B" + kanji * (3 * MIB // len(kanji))),
             (1, "a NUL inside", b"a" * (MIB + 100) + b"\x00" + b"b" * (2 * MIB)),
             (2, "a NUL inside", b"\x1b$B" + kanji * (MIB // len(kanji)) + b"\x00" + b"b" * (2 * MIB)),
             (1, "an end-of-file mark inside", b"c" * (2 * MIB + 9) + b"\x1a" + b"d" * MIB),
             (2, "an end-of-file mark inside", b"c" * (MIB + 1023) + b"\x1a" + b"d" * MIB)]
    for length in (MIB - 1, MIB, MIB + 1, slot - 1, slot, slot + 1, 2 * MIB + 1):
        table.append((1, "%d bytes" % length, (mixed * (length // len(mixed) + 1))[:length]))
    table.append((2, "%d bytes" % (slot + 1), (jis * (slot // len(jis) + 1))[:slot + 1]))
    # A CR LF after the long line, and CR-only text after it.
    table.append((1, "then a CR LF and CR-only text", b"e" * (2 * MIB) + b"\r\n" + b"\x82\xa0abc\r" * 1000))
    # Where the runner cuts such a line: after short lines, the line's own
    # end (CR, CR LF) at a block's first byte, a NUL close to a chunk's end,
    # escape sequences astride every place of a chunk's end.
    short = b"".join(b"line %d \x82\xa0\r\n" % i for i in range(40000))
    table.append((1, "after short lines", short + mixed * (3 * MIB // len(mixed)) + b"\n" + short))
    table.append((2, "after short lines", short + jis * (3 * MIB // len(jis)) + b"\n" + short))
    for end in (b"\r", b"\r\n", b"\n\r"):
        for before in (2, 1):
            table.append((1, "ending in %r at a block's first byte" % end,
                          b"f" * (3 * MIB - before) + end + mixed * (MIB // len(mixed))))
    table.append((1, "a NUL close to a chunk's end", b"g" * (2 * MIB + 1021) + b"\x00" + b"h" * MIB + b"\n" + b"i" * MIB))
    straddling = b"\x1b$B\x30\x21\x30\x22\x1b(Babc\x0e\x31\x0f"  # 21 bytes: every offset of 1020 in turn
    table.append((2, "escapes astride chunk ends", straddling * (3 * MIB // len(straddling))))
    return [("no line end, " + name, mode, data) for mode, name, data in table]


def cases():
    rng = random.Random(20261221)
    pages = manual_pages(6 * MIB)
    table = []
    if pages:
        table += [("manual pages, Shift_JIS", 1, pages.encode("shift_jis", "ignore")),
                  ("manual pages, JIS", 2, pages.encode("iso2022_jp", "ignore"))]
    weighted = weighted_random(rng, 5 * MIB)
    shifts = jis_shift_across_blocks(rng)
    lines = long_lines()
    carriage = cuts_at_carriage_returns()
    past_jis, past_kana = lines_past_the_slot()
    later_mark = b"".join(b"line %d \x82\xa0\r\n" % i for i in range(300000))
    later_mark = later_mark[:int(2.5 * MIB)] + b"\n\x1aafter the mark\r\n" + later_mark[:MIB]
    table += [
        ("random bytes", 1, random_bytes(rng, 4 * MIB, mark=False)),
        ("random bytes", 2, random_bytes(rng, 4 * MIB, mark=False)),
        ("random bytes with end-of-file marks", 2, random_bytes(rng, 4 * MIB)),
        ("weighted random", 1, weighted),
        ("weighted random", 2, weighted),
        ("shift state across blocks", 2, shifts),
        ("long lines", 1, lines),
        ("long lines", 2, lines),
        ("CR line ends only", 1, b"\x82\xa0abc\r" * (MIB // 3)),
        ("cuts at CR, and CR LF split by a cut", 2, carriage),
        ("cuts at CR, and CR LF split by a cut", 1, carriage.replace(b"\x1b", b"\x82")),
        ("a JIS line past the slot, its set carried on", 2, past_jis),
        ("katakana outgrowing the slot", 1, past_kana),
        ("a line past the slot", 1, past_jis),
        ("end-of-file mark in a later block", 1, later_mark),
        ("end-of-file mark in a later block", 2, later_mark),
        ("end-of-file mark inside a line of a later block", 2, later_mark.replace(b"\n\x1a", b"x\x1a")),
        ("empty input", 1, b""),
        ("empty input", 2, b""),
        ("no final line end", 1, pages.encode("shift_jis", "ignore")[:MIB + 777] if pages else weighted[:MIB + 777]),
        ("no final line end", 2, shifts[:2 * MIB + 333].rstrip(b"\r\n")),
    ]
    return table + without_line_ends()


def setUpModule():
    if RUNNER:
        # The first Wine program starts Wine's services, which hold its
        # standard streams as long as the server runs: that one gets none,
        # and the server stays up between the runs.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run([WINESERVER, "-w"], timeout=60)
        subprocess.run([WINESERVER, "-p10"], timeout=60, **quiet)
        subprocess.run(RUNNER + [PROGRAM, "--version"], timeout=120, **quiet)


# The runner's count of pieces whose start missed, which it prints under this variable.
COUNTED = dict(os.environ, SLATELOAD_PIECE_COUNTS="1")


class BlockIdentity(unittest.TestCase):
    def assertNoneConvertedAgain(self, name, stderr):
        """Inside a line the walk gives each piece its exact start: none is converted twice."""
        counts = re.search(rb"(\d+) pieces, (\d+) converted again", stderr)
        self.assertIsNotNone(counts, stderr)
        if name.startswith("no line end"):
            self.assertEqual(int(counts.group(2)), 0, "of %s pieces" % counts.group(1).decode())

    def test_every_thread_count_gives_the_one_stream_bytes(self):
        with tempfile.TemporaryDirectory() as work:
            source, expected, actual = (os.path.join(work, n) for n in ("source", "expected", "actual"))
            behind = os.path.join(work, "behind")
            # Read before the program starts: bytes that would shift the state or show in the output.
            prefix = b"\x1b$B\x82\xa0\x0e\xb1prefix\r\n"
            for name, mode, data in cases():
                pathlib.Path(source).write_bytes(data)
                pathlib.Path(behind).write_bytes(prefix + data)
                self.assertEqual(subprocess.run([ONE_STREAM, str(mode), source, expected], timeout=60).returncode, 0)
                want = pathlib.Path(expected).read_bytes()
                direction = "--to-jis" if mode == 1 else "--to-sjis"
                for threads in THREADS if not RUNNER else (1, 4):
                    with self.subTest(name, mode=mode, threads=threads, through="files"):
                        run = subprocess.run(RUNNER + [PROGRAM, "convert", direction, "-T", str(threads), source, actual],
                                             capture_output=True, timeout=60, env=COUNTED)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(pathlib.Path(actual).read_bytes() == want, "output differs")
                        self.assertNoneConvertedAgain(name, run.stderr)
                    with self.subTest(name, mode=mode, threads=threads, through="pipes"):
                        run = subprocess.run(RUNNER + [PROGRAM, "convert", direction, "--threads", str(threads), "-", "-"],
                                             input=data, capture_output=True, timeout=60, env=COUNTED)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(run.stdout == want, "output differs")
                        self.assertNoneConvertedAgain(name, run.stderr)
                    with self.subTest(name, mode=mode, threads=threads, through="standard input behind a prefix"):
                        with open(behind, "rb") as started:
                            started.seek(len(prefix))
                            run = subprocess.run(RUNNER + [PROGRAM, "convert", direction, "-T", str(threads), "-",
                                                           actual], stdin=started, capture_output=True, timeout=60)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(pathlib.Path(actual).read_bytes() == want, "output differs")



def japanese_text(size):
    """Japanese text of about `size` characters that every codec below
    holds: the manual pages, or generated kana and kanji where they are
    missing, with LF line ends."""
    pages = manual_pages(size)
    if not pages:
        rng = random.Random(7)
        words = ["漢字", "かな", "カタカナ", "テキスト", "変換", "ascii", "123", "、", "。"]
        pages = "\n".join(" ".join(rng.choice(words) for _ in range(rng.randrange(1, 30))) for _ in range(size // 40))
    held = "".join(c for c in pages if c == "\n" or c == "\t" or (c >= " " and is_common(c)))
    return held[:size]


def is_common(character):
    try:
        for codec in ("shift_jis", "euc_jp", "iso2022_jp", "cp932"):
            if character.encode(codec).decode(codec) != character:
                return False
    except UnicodeError:
        return False
    return "\uff61" > character or character > "\uff9f"


CODECS = {"shift_jis": "shift_jis", "euc-jp": "euc_jp", "jis": "iso2022_jp_ext", "utf-8": "utf-8"}


def with_line_ends(text, line_ends):
    """The text's line ends as --line-ends writes them: a lone CR stays."""
    if line_ends == "crlf":
        return re.sub(r"(?<!\r)\n", "\r\n", text)
    return text.replace("\r\n", "\n") if line_ends == "lf" else text


def mixed_line_ends(text):
    """LF, CR LF and lone CR, by turns."""
    lines = text.split("\n")
    return "".join(line + ("\n", "\r\n", "\r")[i % 3] for i, line in enumerate(lines))


def astride_blocks(encoded_lines, pair=b"\r\n", count=4):
    """Lines of text, padded so that `pair` starts at the last byte of each
    MiB: a cut falls between its bytes."""
    out = bytearray()
    lines = iter(encoded_lines)
    for k in range(1, count + 1):
        while len(out) < k * MIB - 4096:
            out += next(lines)
        out += b"x" * (k * MIB - 1 - len(out)) + pair
    return bytes(out)


def jis_shifts_across_blocks(text):
    """7-bit JIS whose sets stay selected over many lines and every block's
    cut: the two-byte set, JIS X 0201 Roman (ESC ( J, its 5C and 7E), and
    katakana by ESC ( I and by SO (written SO ... SI in ASCII, which reads
    as ESC ( I ... ESC ( B)."""
    kanji = b"".join(c.encode("iso2022_jp")[3:5] for c in sorted(set(text)) if ord(c) > 0x7F)
    katakana = bytes(range(0x21, 0x60))
    out = bytearray()
    rng = random.Random(11)
    for opener, body, width in [(b"\x1b$B", kanji, 2), (b"\x1b(J", b"ab\\c~d 12", 1), (b"\x1b(I", katakana, 1),
                                (b"\x1b(B\x0e", katakana, 1)]:
        out += opener
        end = len(out) + int(1.5 * MIB)
        while len(out) < end:
            start = rng.randrange(0, len(body) // width) * width
            out += body[start:start + rng.randrange(1, 60) * width] + rng.choice([b"\n", b"\r\n", b"\r"])
        out += (b"\x0f" if b"\x0e" in opener else b"") + b"\x1b(Bascii again\r\n"
    return bytes(out)


def oracle_source(source, encoding):
    """What Python decodes for the source: SO and SI (used in ASCII only) as
    the escape sequences that select the same sets."""
    if encoding == "jis":
        source = source.replace(b"\x0e", b"\x1b(I").replace(b"\x0f", b"\x1b(B")
    text = source.decode(CODECS[encoding])
    return text[1:] if encoding == "utf-8" and text.startswith("\ufeff") else text


def encoding_cases():
    """(name, from, to, options, source): valid text, several MiB."""
    text = japanese_text(3 * MIB)
    mixed = mixed_line_ends(text)
    lines = [line + "\n" for line in text.split("\n")] * 8
    table = [("manual pages", "shift_jis", "utf-8", [], text.encode("shift_jis")),
             ("manual pages", "utf-8", "shift_jis", [], text.encode("utf-8")),
             ("manual pages", "euc-jp", "utf-8", [], text.encode("euc_jp")),
             ("manual pages", "utf-8", "euc-jp", [], text.encode("utf-8")),
             ("manual pages", "utf-8", "jis", [], text.encode("utf-8"))]
    for line_ends in ("keep", "crlf", "lf"):
        options = ["--line-ends", line_ends]
        table += [("mixed line ends", "utf-8", "shift_jis", options, mixed.encode("utf-8")),
                  ("mixed line ends", "jis", "utf-8", options, mixed.encode("iso2022_jp")),
                  ("CR LF astride every block", "shift_jis", "euc-jp", options,
                   astride_blocks(line.encode("shift_jis") for line in lines)),
                  ("lone CR at every block's end", "euc-jp", "utf-8", options,
                   astride_blocks((line.encode("euc_jp") for line in lines), pair=b"\rz")),
                  ("JIS shifts across blocks", "jis", "utf-8", options + ["--mapping", "jis"],
                   jis_shifts_across_blocks(text))]
    long_line = text.replace("\n", " ")[:700000].encode("utf-8")  # about 2 MiB: past a block's slot
    table += [("a line past the slot", "utf-8", "jis", [], text[:MIB].encode("utf-8") + long_line + b"\r\n"
               + text[:MIB].encode("utf-8")),
              ("the byte order mark at the start alone", "utf-8", "utf-8", ["--bom"],
               astride_blocks(("\ufeff" + line).encode("utf-8") for line in lines)),
              ("the end-of-file mark is text", "shift_jis", "utf-8", [],
               astride_blocks(line.encode("shift_jis") for line in lines).replace(b"\r\nx", b"\r\n\x1a")),
              ("no final line end", "jis", "utf-8", [], text[:MIB * 2 // 3].rstrip("\n").encode("iso2022_jp")),
              ("empty", "utf-8", "utf-8", ["--bom"], b""),
              ("guessed", "auto", "utf-8", [], text.encode("euc_jp"))]
    return table


def without_line_end_cases():
    """(name, from, to, options, source, walked): one line of several MiB,
    and lines that long behind a line end; walked: pieces are cut inside it."""
    text = japanese_text(3 * MIB).replace("\n", " ")
    kana = text.replace("。", "ｶﾞｷﾞｸﾟ。")  # half-width katakana with sound marks, which Shift_JIS and EUC-JP hold
    # A CR LF and a lone CR far from the start: pieces cut at a line end and inside a line follow each other.
    crs = kana[:len(kana) // 3] + "\r\n" + kana[len(kana) // 3:2 * len(kana) // 3] + "\r" + kana[2 * len(kana) // 3:]
    jis = text.encode("iso2022_jp").replace(b"\x1b(B ", b"\x1b(J \x1b(B", 5000)
    table = [("two-byte text and katakana", "shift_jis", "utf-8", [], kana.encode("shift_jis"), True),
             ("two-byte text and katakana", "utf-8", "shift_jis", [], kana.encode("utf-8"), True),
             ("two-byte text and katakana", "euc-jp", "utf-8", [], kana.encode("euc_jp"), True),
             ("two-byte text and katakana", "utf-8", "euc-jp", [], kana.encode("utf-8"), True),
             ("shifts and ESC ( J", "jis", "utf-8", ["--mapping", "jis"], jis, False),
             ("two-byte text", "utf-8", "jis", [], text.encode("utf-8"), False)]
    for line_ends in ("keep", "crlf", "lf"):
        table += [("a CR LF and a lone CR", "utf-8", "euc-jp", ["--line-ends", line_ends], crs.encode("utf-8"), True),
                  ("the byte order mark and a CR LF first", "utf-8", "utf-8", ["--bom", "--line-ends", line_ends],
                   ("\ufeff\r\n" + kana).encode("utf-8"), True)]
    return table


def expected_output(source, encoding, target, options):
    if encoding == "auto":
        encoding = "euc-jp"
    text = oracle_source(source, encoding)
    line_ends = options[options.index("--line-ends") + 1] if "--line-ends" in options else "keep"
    out = with_line_ends(text, line_ends).encode(CODECS[target])
    return (b"\xef\xbb\xbf" if "--bom" in options else b"") + out


def bad_cases():
    """(name, source, bad offset, its bytes, whether it is no text): one
    bad place in valid UTF-8, early, late, in a block's first line, at the
    end of a line longer than a slot, lines behind one, in a line that began
    in the block before; and a character euc-jp has no place for."""
    text = japanese_text(2 * MIB).encode("utf-8")

    def before_character(at):
        while text[at] & 0xC0 == 0x80:
            at -= 1
        return at

    # Some characters into the first line of more than ten bytes that a cut behind 1 MiB opens.
    line_start = text.index(b"\n", MIB - 1) + 1
    while text.index(b"\n", line_start) - line_start <= 10:
        line_start = text.index(b"\n", line_start) + 1
    first_line_of_block = before_character(line_start + 9)
    head = text[:text.rindex(b"\n", 0, MIB) + 1]
    long_line = head + b"q" * (2 * MIB) + b"\xff\n" + text
    # Lines through whole pieces, which then hold no cut, before the bad place.
    behind = text + b"q" * (3 * MIB) + b"\n" + text[:before_character(5000)]
    line_start = text.rindex(b"\n", 0, MIB - 10) + 1
    # A lone CR at a block's last byte: the cut behind it falls inside the line (lines end at LF).
    across = text[:line_start] + b"r" * (MIB - 1 - line_start) + b"\r" + b"s" * 90 + b"\xc3\n" + text
    early = before_character(9)
    no_place = before_character(MIB + 5000)
    return [("early", text[:early] + b"\xff" + text[early:], early, b"\xff", True),
            ("late", text + b"ab\xe3\x81\n", len(text) + 2, b"\xe3\x81", True),
            ("in a block's first line", text[:first_line_of_block] + b"\xfe" + text[first_line_of_block:],
             first_line_of_block, b"\xfe", True),
            ("behind a long line's start", long_line, len(head) + 2 * MIB, b"\xff", True),
            ("lines behind a line through whole pieces", behind + b"\xff" + text, len(behind), b"\xff", True),
            ("in a line across a cut", across, MIB + 90, b"\xc3", True),
            ("no place in the target", text[:no_place] + "😀".encode("utf-8") + text, no_place,
             "😀".encode("utf-8"), False)]


def place_of(source, offset):
    """LINE:COLUMN of a place, as Python's decoder counts characters."""
    line_start = source.rfind(b"\n", 0, offset) + 1
    return source.count(b"\n", 0, offset) + 1, len(source[line_start:offset].decode("utf-8")) + 1


class EncodingsOnThreads(unittest.TestCase):
    def threads(self):
        return (1, 2, 4, 8) if not RUNNER else (1, 4)

    def run_program(self, *args, **streams):
        return subprocess.run(RUNNER + [PROGRAM, "convert", *args], capture_output=True, timeout=120, **streams)

    def test_valid_text_matches_the_codecs_at_every_thread_count(self):
        with tempfile.TemporaryDirectory() as work:
            source, actual = os.path.join(work, "source"), os.path.join(work, "actual")
            for name, encoding, target, options, data in encoding_cases():
                pathlib.Path(source).write_bytes(data)
                want = expected_output(data, encoding, target, options)
                args = ["--from", encoding, "--to", target, *options]
                for threads in self.threads():
                    with self.subTest(name, encoding=encoding, target=target, options=options, threads=threads):
                        run = self.run_program(*args, "-T", str(threads), source, actual)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(pathlib.Path(actual).read_bytes() == want, "file output differs")
                        run = self.run_program(*args, "-T", str(threads), "-", "-", input=data)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(run.stdout == want, "pipe output differs")

    def test_bad_input_stops_at_its_first_place_at_every_thread_count(self):
        with tempfile.TemporaryDirectory() as work:
            source, target = os.path.join(work, "source"), os.path.join(work, "target")
            for name, data, offset, bad, not_text in bad_cases():
                pathlib.Path(source).write_bytes(data)
                line, column = place_of(data, offset)
                hex_bytes = " ".join("%02X" % b for b in bad)
                what = ("not utf-8 text: bytes " + hex_bytes if not_text else
                        "U+%04X %s (bytes %s) has no place in euc-jp" % (ord(bad.decode()), bad.decode(), hex_bytes))
                before = data[:offset].decode("utf-8").encode("euc_jp")
                for threads in self.threads():
                    with self.subTest(name, threads=threads):
                        run = self.run_program("--from", "utf-8", "--to", "euc-jp", "-T", str(threads), source, target)
                        self.assertEqual(run.returncode, 1)
                        self.assertIn(("%s:%d:%d: %s" % (source, line, column, what)).encode(), run.stderr)
                        self.assertFalse(os.path.exists(target), "TARGET made")
                        run = self.run_program("--from", "utf-8", "--to", "euc-jp", "-T", str(threads), "-", "-",
                                               input=data)
                        self.assertEqual(run.returncode, 1)
                        self.assertIn(("standard input:%d:%d: %s" % (line, column, what)).encode(), run.stderr)
                        self.assertTrue(run.stdout == before, "standard output is not the text before the place")

    def test_text_without_line_ends_is_cut_between_characters(self):
        with tempfile.TemporaryDirectory() as work:
            source, actual = os.path.join(work, "source"), os.path.join(work, "actual")
            for name, encoding, target, options, data, walked in without_line_end_cases():
                pathlib.Path(source).write_bytes(data)
                want = expected_output(data, encoding, target, options)
                args = ["--from", encoding, "--to", target, *options]
                for threads in self.threads():
                    for through in ("files", "pipes"):
                        with self.subTest(name, encoding=encoding, target=target, options=options, threads=threads,
                                          through=through):
                            if through == "files":
                                run = self.run_program(*args, "-T", str(threads), source, actual, env=COUNTED)
                                output = pathlib.Path(actual).read_bytes()
                            else:
                                run = self.run_program(*args, "-T", str(threads), "-", "-", input=data, env=COUNTED)
                                output = run.stdout
                            self.assertEqual(run.returncode, 0, run.stderr)
                            self.assertTrue(output == want, "output differs")
                            counts = re.search(rb"(\d+) pieces, (\d+) converted again", run.stderr)
                            self.assertIsNotNone(counts, run.stderr)
                            if walked:  # cut inside the line, each piece from its exact start
                                self.assertGreaterEqual(int(counts.group(1)), len(data) // MIB)
                                self.assertEqual(int(counts.group(2)), 0)

    def test_bad_place_deep_in_a_long_line_has_its_column(self):
        text = japanese_text(3 * MIB).replace("\n", " ").encode("utf-8")
        deep = text.index(b" ", 4 * MIB + 12345)
        for name, data, offset in [("in the first line", text[:deep] + b"\xff" + text[deep:], deep),
                                   ("behind a line end", b"ab\n" + text[:deep] + b"\xff" + text[deep:], deep + 3)]:
            line, column = place_of(data, offset)
            for threads in self.threads():
                for through in ("files", "pipes"):
                    with self.subTest(name, threads=threads, through=through):
                        with tempfile.TemporaryDirectory() as work:
                            source, target = os.path.join(work, "source"), os.path.join(work, "target")
                            pathlib.Path(source).write_bytes(data)
                            args = ["--from", "utf-8", "--to", "euc-jp", "-T", str(threads)]
                            run = (self.run_program(*args, source, target) if through == "files" else
                                   self.run_program(*args, "-", "-", input=data))
                            where = source if through == "files" else "standard input"
                            self.assertEqual(run.returncode, 1)
                            self.assertIn(("%s:%d:%d: not utf-8 text: bytes FF" % (where, line, column)).encode(),
                                          run.stderr)
                            if through == "pipes":
                                self.assertTrue(run.stdout == data[:offset].decode().encode("euc_jp"),
                                                "standard output is not the text before the place")

    def test_lossy_counts_and_first_place_are_joined_in_order(self):
        text = japanese_text(2 * MIB).encode("utf-8")
        first = text.index(b"\n", MIB // 2)
        data = (text[:first] + b"\xff" + text[first:MIB + 3] + b"\xe3\x81" + text[MIB + 3:] + b"\xff\xfe")
        line, column = place_of(data, first)
        replaced = data.decode("utf-8", "replace")
        want = replaced.encode("utf-8")
        for threads in self.threads():
            with self.subTest(threads=threads):
                run = self.run_program("--from", "utf-8", "--to", "utf-8", "--lossy", "-T", str(threads), "-", "-",
                                       input=data)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.stdout == want, "output differs")
                self.assertIn(b"%d bad places replaced; the first at %d:%d: not utf-8 text: bytes FF"
                              % (replaced.count("\ufffd"), line, column), run.stderr)


if __name__ == "__main__":
    PROGRAM, ONE_STREAM = (os.path.abspath(p) for p in sys.argv[1:3])
    if len(sys.argv) == 5:
        RUNNER, WINESERVER = [sys.argv[3]], sys.argv[4]
    del sys.argv[1:]
    unittest.main()
