#!/usr/bin/env python3
"""--to-jis and --to-sjis read their source as the engine of encodings reads
Shift_JIS or 7-bit JIS too: a source that is not that text warns once with
the number of bad places and the first, converts as before, and with
--strict fails with TARGET kept; --to-jis warns of what it writes outside
JIS X 0208. The first place and the count are the same at every thread
count, from a file and from a pipe, and the place is where Python's codecs
first fail.

    source_check_test.py SLATELOAD
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
THREADS = ("1", "2", "4", "8")


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, "convert", *args], input=stdin, capture_output=True, timeout=120)


def first_bad(data, codec):
    """LINE:COLUMN of the first byte Python's codec refuses, columns in characters."""
    try:
        data.decode(codec)
        return None
    except UnicodeDecodeError as error:
        before = data[:error.start]
        line_start = before.rfind(b"\n") + 1
        line = before.count(b"\n") + 1
        return f"{line}:{len(before[line_start:].decode(codec)) + 1}"


# About 3 MiB of Shift_JIS, pieces of 1 MiB apart: three codes of empty
# rows (85, 86), which no Shift_JIS reader takes, the first in the second piece.
LINE = "日本語のテキスト、ｶﾀｶﾅ and ASCII.\r\n".encode("cp932")
BODY = LINE * (3 * 2 ** 20 // len(LINE))
LINES = len(BODY) // len(LINE)
AT = [len(LINE) * n + 4 for n in (LINES // 2, LINES // 2 + 7, LINES - 5)]  # behind 日本, in a line
BAD_SJIS = BODY[:AT[0]] + b"\x86\x40" + BODY[AT[0]:AT[1]] + b"\x85\x41" + BODY[AT[1]:AT[2]] + b"\x86\x40" + BODY[AT[2]:]


class SourceCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.folder.name, name)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def test_the_first_bad_place_at_every_thread_count(self):
        # The same warning and the same bytes, 1 to 8 threads, file and pipe.
        source = self.write("bad.sjis", BAD_SJIS)
        place = first_bad(BAD_SJIS, "cp932")
        outputs = set()
        for threads in THREADS:
            for args, stdin in (([source, "-"], b""), (["-", "-"], BAD_SJIS)):
                with self.subTest(threads=threads, source=args[0]):
                    result = run("--to-jis", "-T", threads, *args, stdin=stdin)
                    self.assertEqual(0, result.returncode, result.stderr)
                    name = source if args[0] != "-" else "standard input"
                    self.assertEqual(
                        f"slateload: warning: {name}:{place}: not shift_jis text: bytes 86 "
                        f"(3 such places, converted as the DLL does)\n".encode(), result.stderr)
                    outputs.add(result.stdout)
        self.assertEqual(1, len(outputs))

    def test_strict_keeps_the_target(self):
        source = self.write("bad.sjis", BAD_SJIS)
        for threads in ("1", "4"):
            target = self.write("kept.jis", b"kept")
            with self.subTest(threads=threads):
                result = run("--to-jis", "--strict", "-T", threads, source, target)
                self.assertEqual(1, result.returncode)
                self.assertIn(b"not shift_jis text: bytes 86 (3 such places; --strict refuses them)", result.stderr)
                self.assertNotIn(b"warning", result.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(b"kept", f.read())
        self.assertEqual(["bad.sjis", "kept.jis"], sorted(os.listdir(self.folder.name)))
        good = self.write("good.sjis", BODY)
        result = run("--to-jis", "--strict", good, self.path("good.jis"))
        self.assertEqual((0, b""), (result.returncode, result.stderr))

    def test_each_direction_reads_its_own_source(self):
        # UTF-8 given to --to-jis, Shift_JIS to --to-sjis, and the JIS that
        # --to-sjis takes: each place where Python's codecs first fail.
        utf8 = "abc\nこれはテキストです\n".encode("utf-8")
        sjis = "abc\n日本\n".encode("cp932")
        jis = "abc\n日本\n".encode("iso2022_jp")
        for direction, data, codec, bad in (("--to-jis", utf8, "cp932", True), ("--to-sjis", sjis, "iso2022_jp", True),
                                            ("--to-sjis", jis, "iso2022_jp", False),
                                            ("--to-jis", sjis, "cp932", False)):
            with self.subTest(direction=direction, codec=codec, bad=bad):
                result = run(direction, "-", "-", stdin=data)
                self.assertEqual(0, result.returncode)
                if bad:
                    self.assertIn(f"standard input:{first_bad(data, codec)}: not ".encode(), result.stderr)
                else:
                    self.assertEqual(b"", result.stderr)
                self.assertEqual(b"", run(direction, "-q", "-", "-", stdin=data).stderr)

    def test_a_character_cut_between_pieces_of_a_long_line_is_whole(self):
        # A line behind a NUL is dropped, and the runner may cut it between
        # the two bytes of a character: the check still reads them as one.
        # A character cut off by the source's own end is a bad place.
        long_sjis = b"\x00" + "あ".encode("cp932") * 1600000 + b"\r\n"
        long_jis = b"\x00a\x1b$B" + b"\x30\x21" * 1600000 + b"\x1b(B\r\n"
        cut_off = "あ".encode("cp932") * 1600000 + b"\x82"
        for direction, data, expected in (("--to-jis", long_sjis, b""), ("--to-sjis", long_jis, b""),
                                          ("--to-jis", cut_off, b"1:1600001: not shift_jis text: bytes 82 (1 such place")):
            source = self.write("long", data)
            for threads in ("1", "2", "4"):
                for args, stdin in (([source, "-"], b""), (["-", "-"], data)):
                    with self.subTest(direction=direction, threads=threads, source=args[0], bad=expected != b""):
                        result = run(direction, "--strict", "-T", threads, *args, stdin=stdin)
                        if expected == b"":
                            self.assertEqual((0, b""), (result.returncode, result.stderr))
                        else:
                            self.assertEqual(1, result.returncode)
                            self.assertIn(expected, result.stderr)

    def test_to_jis_counts_what_lies_outside_jis_x_0208(self):
        # Characters Python's strict iso2022_jp refuses though cp932 has them:
        # NEC's row 13, and IBM's extensions written as their NEC twins.
        text = "①② 髙 ⅰ 日本\r\n"
        outside = sum(1 for c in text if c.strip() and not c.isascii() and not can_encode(c, "iso2022_jp"))
        self.assertEqual(4, outside)
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                result = run("--to-jis", "-T", threads, "-", "out.jis", stdin=text.encode("cp932") * 3)
                self.assertEqual(0, result.returncode)
                self.assertEqual(1, result.stderr.count(b"warning"))
                self.assertIn(f"'out.jis': {3 * outside} characters outside JIS X 0208".encode(), result.stderr)
                os.remove("out.jis")


def can_encode(character, codec):
    try:
        character.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    os.chdir(tempfile.mkdtemp())
    unittest.main()
