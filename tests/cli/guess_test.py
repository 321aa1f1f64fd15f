#!/usr/bin/env python3
"""slateload guess: one line per file, "FILE: ENCODING (LINE ENDS)", over
texts written with Python's codecs; standard input as "-"; the exit status 1
for an unknown text or a file that cannot be read (named on standard error,
the other files still guessed), 2 for a bad command line.

    guess_test.py SLATELOAD [--fault FAIL_READS_LIBRARY]

With --fault, a preloaded library (fail_reads.c) makes a read fail in the
middle of a file.
"""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
FAULT = None
TEXT = "日本語の文章です。カタカナ、ひらがな、漢字。\n"


def run(*args, stdin=b"", cwd=None):
    return subprocess.run([PROGRAM, "guess", *args], input=stdin, capture_output=True, timeout=30, cwd=cwd)


class Guess(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        with open(os.path.join(self.folder.name, name), "wb") as f:
            f.write(data)
        return name

    def test_a_line_per_file_in_the_order_named(self):
        cases = [
            ("sjis", TEXT.encode("cp932"), "shift_jis (LF)"),
            ("sjis-crlf", TEXT.replace("\n", "\r\n").encode("cp932"), "shift_jis (CRLF)"),
            ("euc", TEXT.encode("euc_jp"), "euc-jp (LF)"),
            ("jis", TEXT.encode("iso2022_jp"), "jis (LF)"),
            ("utf8-cr", TEXT.replace("\n", "\r").encode("utf-8"), "utf-8 (CR)"),
            ("ascii-mixed", b"one\r\ntwo\nthree", "ascii (mixed)"),
            ("empty", b"", "ascii (none)"),
            ("name with spaces", "かな".encode("euc_jp") * 8, "euc-jp (none)"),
        ]
        for name, data, _ in cases:
            self.write(name, data)
        result = run(*[name for name, _, _ in cases], cwd=self.folder.name)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode().splitlines(), [f"{name}: {said}" for name, _, said in cases])

    def test_standard_input_is_dash_with_no_file_or_one(self):
        sample = TEXT.encode("euc_jp")
        for args in ([], ["-"], ["--", "-"]):
            with self.subTest(args=args):
                result = run(*args, stdin=sample)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"-: euc-jp (LF)\n", b""))

    def test_a_closed_standard_input_is_an_error(self):
        result = subprocess.run(f"exec 0<&-; exec {shlex.quote(PROGRAM)} guess", shell=True, capture_output=True,
                                timeout=30)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"cannot read standard input", result.stderr)

    def test_unknown_and_unreadable_files_exit_1_and_the_rest_are_guessed(self):
        self.write("good", TEXT.encode("cp932"))
        self.write("broken", TEXT.encode("cp932")[:-2] + b"\xff\n")
        self.write("-dash", b"plain\n")
        os.mkdir(os.path.join(self.folder.name, "folder"))
        cases = [
            (["good", "broken"], 1, ["good: shift_jis (LF)", "broken: unknown (LF)"], []),
            (["missing", "good"], 1, ["good: shift_jis (LF)"], ["slateload: cannot open 'missing': No such file"]),
            (["folder"], 1, [], ["slateload: cannot open 'folder': Is a directory"]),
            (["--", "-dash"], 0, ["-dash: ascii (LF)"], []),
        ]
        for args, status, lines, errors in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.folder.name)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout.decode().splitlines(), lines)
                said = result.stderr.decode().splitlines()
                self.assertEqual(len(said), len(errors))
                for line, start in zip(said, errors):
                    self.assertTrue(line.startswith(start), line)

    def test_a_read_that_fails_in_the_middle_names_the_file(self):
        if FAULT is None:
            self.skipTest("no fault library")
        self.write("big", TEXT.encode("cp932") * 8192)
        self.write("small", b"a\n")
        environment = dict(os.environ, LD_PRELOAD=FAULT, FAIL_READS_OF=os.path.join(self.folder.name, "big"),
                           FAIL_READS_AFTER="100000")
        result = subprocess.run([PROGRAM, "guess", "big", "small"], capture_output=True, timeout=30,
                                cwd=self.folder.name, env=environment)
        self.assertEqual((result.returncode, result.stdout), (1, b"small: ascii (LF)\n"))
        self.assertEqual(result.stderr, b"slateload: cannot read 'big': Input/output error\n")

    def test_a_bad_option_exits_2_and_help_exits_0(self):
        result = run("--hlep")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertIn(b"guess has no option '--hlep'; did you mean --help?", result.stderr)
        result = run("-h")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"usage: slateload guess [FILE]..."))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_a_full_standard_output_exits_1(self):
        self.write("a", b"a\n")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([PROGRAM, "guess", "a"], stdout=full, stderr=subprocess.PIPE, timeout=30,
                                    cwd=self.folder.name)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"No space left on device", result.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 2 and sys.argv[1] == "--fault":
        FAULT = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    unittest.main()
