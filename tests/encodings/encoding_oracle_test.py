#!/usr/bin/env python3
"""slateload convert --from/--to against independent converters: every code
of the jis mapping against Python's shift_jis, euc_jp and iso2022_jp codecs,
every code of the windows mapping against Python's cp932 (Wine holds it to
Windows itself), EUC-JP with JIS X 0212 against glibc's iconv; the edges of runs of kanji
under every kernel; then the command line: refusal with its place, the target kept, --lossy, --in-place,
names and bad names."""
import os
import random
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, "convert", *args], input=stdin, capture_output=True, timeout=60)


def convert(source, target, data, *options):
    result = run("--from", source, "--to", target, *options, stdin=data)
    assert result.returncode == 0, (source, target, result.stderr.decode(errors="replace"))
    return result.stdout


def shift_jis_codes():
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            yield bytes([lead, trail])


def decodable(codes, codec):
    found = []
    for code in codes:
        try:
            found.append((code, code.decode(codec)))
        except UnicodeDecodeError:
            pass
    return found


def lines(characters):
    return "".join(character + "\n" for character in characters)


class Mappings(unittest.TestCase):
    def test_windows_mapping_reads_as_cp932(self):
        pairs = decodable(shift_jis_codes(), "cp932")
        source = b"".join(code + b"\n" for code, _ in pairs)
        self.assertEqual(lines(text for _, text in pairs).encode("utf-8"), convert("shift_jis", "utf-8", source))

    def test_jis_mapping_as_python(self):
        pairs = decodable(shift_jis_codes(), "shift_jis")
        text = lines(character for _, character in pairs)
        utf8 = text.encode("utf-8")
        sjis = text.encode("shift_jis")
        self.assertEqual(utf8, convert("shift_jis", "utf-8", sjis, "--mapping", "jis"))
        for codec, name in (("shift_jis", "shift_jis"), ("euc_jp", "euc-jp"), ("iso2022_jp", "jis")):
            with self.subTest(codec=codec):
                self.assertEqual(text.encode(codec), convert("utf-8", name, utf8, "--mapping", "jis"))
                self.assertEqual(utf8, convert(name, "utf-8", text.encode(codec), "--mapping", "jis"))

    def test_jis_x_0201_roman_as_python(self):
        jis = b"\x1b(J\\~a\n\\\x1b$BF|\x1b(J\\\x1b(B\\~\n"
        text = jis.decode("iso2022_jp")
        self.assertEqual(text.encode("utf-8"), convert("jis", "utf-8", jis, "--mapping", "jis"))
        self.assertEqual(text.encode("iso2022_jp"), convert("utf-8", "jis", text.encode("utf-8"), "--mapping", "jis"))

    def test_euc_jp_as_iconv(self):
        codes = [bytes([a, b]) for a in range(0xA1, 0xFF) for b in range(0xA1, 0xFF)]
        codes += [b"\x8f" + code for code in codes]
        known = []
        for code in codes:
            result = subprocess.run(["iconv", "-f", "EUC-JP", "-t", "UTF-8"], input=code, capture_output=True)
            if result.returncode == 0:
                known.append((code, result.stdout))
        self.assertGreater(len(known), 6879 + 6000)
        euc = b"".join(code + b"\n" for code, _ in known)
        expected = subprocess.run(["iconv", "-f", "EUC-JP", "-t", "UTF-8"], input=euc, capture_output=True).stdout
        self.assertEqual(expected, convert("euc-jp", "utf-8", euc, "--mapping", "jis"))
        # Written back: iconv's codes, but that JIS X 0212 is written only where
        # no row and cell holds the character: NEC's row 13 (AD) and rows 89-92
        # (F9-FC) come first.
        back = subprocess.run(["iconv", "-f", "UTF-8", "-t", "EUC-JP"], input=expected, capture_output=True).stdout
        ours = convert("utf-8", "euc-jp", expected, "--mapping", "jis")
        for theirs, mine in zip(back.split(b"\n"), ours.split(b"\n"), strict=True):
            if theirs != mine:
                self.assertTrue(theirs.startswith(b"\x8f") and len(mine) == 2 and mine[0] in (0xAD, 0xF9, 0xFA, 0xFB, 0xFC),
                                (theirs.hex(), mine.hex()))
        self.assertEqual(expected, convert("euc-jp", "utf-8", ours, "--mapping", "jis"))


class RunEdges(unittest.TestCase):
    """Runs of kanji of every length up to past two vectors of the widest
    kernel, each ended by what stops a run a vector at a time, under every
    kernel this machine runs, against Python's codecs: the bytes, and the
    place of a bad one."""

    DIRECTIONS = (  # source, target, --mapping, Python's codec
        ("shift_jis", "utf-8", "windows", "cp932"),
        ("utf-8", "shift_jis", "windows", "cp932"),
        ("euc-jp", "utf-8", "jis", "euc_jp"),
        ("utf-8", "euc-jp", "jis", "euc_jp"),
    )
    ENDS = ("a", "\n", "\r\n", "\uff71", "\u00d7", "\uff3c", "")  # ASCII, line ends, katakana, ×, ＼, the end
    # Bytes that are not text of the source, and a character without a place in the target (€).
    BAD_ENDS = {"shift_jis": (b"\x85\x40", b"\x81\x7f"), "euc-jp": (b"\xa9\xa1", b"\xa1\x41"),
                "utf-8": (b"\xed\xa0\x80", b"\xe3\x81a", "\u20ac".encode("utf-8"))}

    @staticmethod
    def kanji(count, rng):
        found = []
        while len(found) < count:
            lead = rng.choice(list(range(0x89, 0xA0)) + list(range(0xE0, 0xEA)))
            code = bytes([lead, rng.choice(list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)))])
            try:
                character = code.decode("cp932")
                if character.encode("euc_jp").decode("euc_jp") == character == code.decode("shift_jis"):
                    found.append(character)
            except UnicodeError:
                pass
        return "".join(found)

    def kernels(self):
        ran = []
        for name in ("avx2", "ssse3", "sse2", "neon", "portable"):
            result = subprocess.run([PROGRAM, "convert", "--from", "sjis", "--to", "utf-8"], input=b"a",
                                    capture_output=True, timeout=60, env=dict(os.environ, SLATELOAD_KERNEL=name))
            if result.returncode == 0:
                ran.append(name)
        self.assertIn("portable", ran)
        return ran

    def test_run_edges_as_python_on_every_kernel(self):
        rng = random.Random(932)
        runs = [self.kanji(count, rng) for count in range(41)]
        with tempfile.TemporaryDirectory() as folder:
            for kernel in self.kernels():
                env = dict(os.environ, SLATELOAD_KERNEL=kernel)
                for source, target, mapping, codec in self.DIRECTIONS:
                    encode = (lambda text: text.encode(codec)) if source != "utf-8" else (
                        lambda text: text.encode("utf-8"))
                    written = (lambda text: text.encode(codec)) if target != "utf-8" else (
                        lambda text: text.encode("utf-8"))
                    options = ["--from", source, "--to", target, "--mapping", mapping]
                    # Every run and every end that is text, in one conversion.
                    text = "x\n" + "".join(run + end + "z" for run in runs for end in self.ENDS)
                    with self.subTest(kernel=kernel, source=source, target=target):
                        result = subprocess.run([PROGRAM, "convert", *options], input=encode(text),
                                                capture_output=True, timeout=60, env=env)
                        self.assertEqual(0, result.returncode, result.stderr)
                        self.assertEqual(written(text), result.stdout)
                    # Each bad end after each run: refused at its line and column.
                    path = os.path.join(folder, "in")
                    for count, run in enumerate(runs):
                        for bad in self.BAD_ENDS[source]:
                            before = "x\nab" + run
                            with open(path, "wb") as f:
                                f.write(encode(before) + bad + b"zzzz")
                            result = subprocess.run([PROGRAM, "convert", *options, path, os.devnull],
                                                    capture_output=True, timeout=60, env=env)
                            with self.subTest(kernel=kernel, source=source, target=target, count=count, bad=bad):
                                self.assertEqual(1, result.returncode, result.stderr)
                                self.assertIn(f"{path}:2:{3 + count}:".encode(), result.stderr)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.folder.name, name)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_the_reported_text_is_refused_with_its_place(self):
        source = self.write("in.txt", "x\ncafé 日本\n".encode("utf-8"))
        target = self.write("out.txt", b"kept")
        result = run("--from", "utf-8", "--to", "sjis", source, target)
        self.assertEqual(1, result.returncode)
        self.assertIn(f"slateload: {source}:2:4: U+00E9".encode(), result.stderr)
        self.assertIn(b"C3 A9", result.stderr)
        self.assertEqual(b"kept", self.read("out.txt"))
        self.assertEqual(["in.txt", "out.txt"], sorted(os.listdir(self.folder.name)))
        missing = self.path("new.txt")
        self.assertEqual(1, run("--from", "utf-8", "--to", "sjis", source, missing).returncode)
        self.assertFalse(os.path.exists(missing))
        # A new TARGET has a new file's permissions, not the temporary file's.
        os.umask(0o022)
        self.assertEqual(0, run("--from", "utf-8", "--to", "utf-8", source, missing).returncode)
        self.assertEqual(0o644, os.stat(missing).st_mode & 0o777)
        # On standard output, the text before the bad place.
        self.assertEqual(b"x\ncaf", run("--from", "utf-8", "--to", "sjis", source).stdout)

    def test_lossy_warns_once(self):
        source = self.write("in.txt", "café é".encode("utf-8") + b"\xff")
        result = run("--from", "utf-8", "--to", "shift_jis", "--lossy", source, "-")
        self.assertEqual(0, result.returncode)
        self.assertEqual("caf〓 〓〓".encode("cp932"), result.stdout)
        self.assertEqual(1, result.stderr.count(b"warning"))
        self.assertIn(b"3 bad places replaced; the first at 1:4", result.stderr)

    def test_in_place_keeps_a_file_with_bad_text(self):
        good = self.write("good.txt", "日本\r\n".encode("utf-8"))
        bad = self.write("bad.txt", b"\x82")
        os.chmod(good, 0o640)
        result = run("--from", "utf8", "--to", "EUC-JP", "--in-place", good, bad)
        self.assertEqual(1, result.returncode)
        self.assertEqual("日本\r\n".encode("euc_jp"), self.read("good.txt"))
        self.assertEqual(0o640, os.stat(good).st_mode & 0o777)
        self.assertEqual(b"\x82", self.read("bad.txt"))
        self.assertEqual(["bad.txt", "good.txt"], sorted(os.listdir(self.folder.name)))

    def test_files_take_the_rules_of_every_conversion(self):
        # --backup keeps the original beside the converted file; TARGET as
        # SOURCE, under another name too, is refused with the file untouched.
        text = "日本\n".encode("cp932")
        source = self.write("a.txt", text)
        self.assertEqual(0, run("--from", "sjis", "--to", "utf-8", "--in-place", "--backup=.orig", source).returncode)
        self.assertEqual("日本\n".encode("utf-8"), self.read("a.txt"))
        self.assertEqual(text, self.read("a.txt.orig"))
        os.link(source, self.path("b.txt"))
        for target in (source, self.path("b.txt")):
            with self.subTest(target=target):
                result = run("--from", "utf-8", "--to", "sjis", source, target)
                self.assertEqual(1, result.returncode)
                self.assertIn(b"same file", result.stderr)
                self.assertEqual("日本\n".encode("utf-8"), self.read("a.txt"))
        self.assertEqual(["a.txt", "a.txt.orig", "b.txt"], sorted(os.listdir(self.folder.name)))

    def test_from_auto_guesses_the_source(self):
        text = "日本語のテキストです。ｶﾀｶﾅも\n" * 3
        for codec, name in (("cp932", "shift_jis"), ("euc_jp", "euc-jp"), ("iso2022_jp", "jis"), ("utf-8", "utf-8")):
            data = text.encode(codec, errors="replace") if codec != "iso2022_jp" else text.replace("ｶﾀｶﾅ", "カタカナ").encode(codec)
            expected = data.decode(codec).encode("utf-8")
            source = self.write("in." + name, data)
            for args, stdin, whole in (([source], b"", "the whole text"), (["-"], data, "the whole text"),
                                       (["-"], data * (2 ** 20 // len(data) + 1), "its first megabyte")):
                with self.subTest(encoding=name, source=args[0], whole=whole):
                    result = run("--from", "auto", "--to", "utf-8", "-v", *args, stdin=stdin)
                    self.assertEqual(0, result.returncode, result.stderr)
                    self.assertTrue(result.stdout.startswith(expected))
                    self.assertIn(f"guessed {name} from {whole}".encode(), result.stderr)
        # Not text: refused before TARGET is made, naming the file.
        binary = self.write("binary", b"\x00\x01\x02PK")
        result = run("--from", "auto", "--to", "utf-8", binary, self.path("out"))
        self.assertEqual(1, result.returncode)
        self.assertIn(f"cannot tell the encoding of '{binary}'".encode(), result.stderr)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_options(self):
        text = "\ufeff日本\n".encode("utf-8")
        self.assertEqual("日本\r\n".encode("cp932"), convert("utf-8", "sjis", text, "--line-ends=crlf"))
        self.assertEqual(b"\xef\xbb\xbf" + "ｱ\n".encode("utf-8"), convert("sjis", "utf-8", b"\xb1\n", "--bom"))
        result = run("--from", "sjis", "--to", "jis", "-v", stdin="①ｶﾞ\n".encode("cp932"))
        self.assertEqual(b"\x1b$B-!%,\x1b(B\n", result.stdout)
        self.assertIn(b"1 character outside JIS X 0208", result.stderr)
        self.assertIn("①".encode(), result.stderr)
        self.assertIn(b"2 widened", result.stderr)

    def test_bad_command_lines(self):
        for args, words in (
            (["--from", "latin1", "--to", "utf-8"], b"shift_jis (sjis, cp932"),
            (["--from", "utf-8"], b"both --from ENC and --to ENC"),
            (["--from", "utf-8", "--to", "sjis", "--bom"], b"--bom is for --to utf-8"),
            (["--from", "utf-8", "--to", "sjis", "--mapping", "mac"], b"windows, jis"),
            (["--from", "utf-8", "--to", "sjis", "--line-ends", "cr"], b"keep, crlf, lf"),
            (["--to-jis", "--from", "utf-8", "--to", "sjis"], b"--to-jis and --to-sjis take none"),
            (["--from", "sjis", "--to", "utf-8", "--in-place", "-"], b"not standard input"),
            (["--from", "sjis", "--to"], b"--to needs a value"),
            (["--from", "sjis", "--to", "utf-8", "--strict", "--lossy"], b"--strict refuses what --lossy replaces"),
        ):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertIn(words, result.stderr)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
