#!/usr/bin/env python3
"""The slateload program's command line: exit codes, messages, stdin and stdout."""
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None

SJIS = "漢字とカナ、ASCII text.\r\n".encode("shift_jis") + b"\xb6\xde\n"


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=30)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.dir.name, name)
        with open(self.path("sjis"), "wb") as f:
            f.write(SJIS)

    def tearDown(self):
        self.dir.cleanup()

    def test_file_to_file_both_ways(self):
        self.assertEqual(run("convert", "--to-jis", self.path("sjis"), self.path("jis")).returncode, 0)
        jis = open(self.path("jis"), "rb").read()
        self.assertEqual(jis.decode("iso2022_jp"), "漢字とカナ、ASCII text.\r\nガ\r\n")
        self.assertEqual(run("convert", "--to-sjis", self.path("jis"), self.path("back")).returncode, 0)
        self.assertEqual(open(self.path("back"), "rb").read(), "漢字とカナ、ASCII text.\r\nガ\r\n".encode("shift_jis"))

    def test_dash_reads_stdin_and_writes_stdout_with_the_same_bytes(self):
        run("convert", "--to-jis", self.path("sjis"), self.path("jis"))
        expected = open(self.path("jis"), "rb").read()
        for source, target, stdin in [("-", "-", SJIS), (self.path("sjis"), "-", b""), ("-", self.path("out"), SJIS)]:
            with self.subTest(source=source, target=target):
                result = run("convert", "--to-jis", source, target, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                output = result.stdout if target == "-" else open(target, "rb").read()
                self.assertEqual(output, expected)

    def test_file_errors_exit_1_with_one_line_naming_file_and_reason(self):
        cases = [
            ("missing source", [self.path("missing"), self.path("t")], "missing", "No such file or directory"),
            ("target folder missing", [self.path("sjis"), self.path("no/t")], "no/t", "No such file or directory"),
            ("source is a folder", [self.dir.name, self.path("t2")], self.dir.name, "Is a directory"),
        ]
        if os.path.exists("/dev/full"):
            cases.append(("full disk", [self.path("sjis"), "/dev/full"], "/dev/full", "No space left on device"))
        for name, files, named, reason in cases:
            with self.subTest(name):
                result = run("convert", "--to-jis", *files)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(named, lines[0])
                self.assertIn(reason, lines[0])
        self.assertFalse(os.path.exists(self.path("t")), "a missing source must create no target")

    def test_bad_command_lines_exit_2_with_usage(self):
        for args in [[], ["convert"], ["convert", "--to-jis", "a"], ["convert", "--sideways", "a", "b"],
                     ["convert", "--to-jis", "a", "b", "c"], ["frobnicate"]]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage:", result.stderr)

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--to-jis", result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^slateload \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
