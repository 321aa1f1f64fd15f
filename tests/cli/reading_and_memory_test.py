#!/usr/bin/env python3
"""`slateload convert`: what a source that cannot be read does to TARGET,
and the memory a conversion holds, whatever the input.

    reading_and_memory_test.py SLATELOAD [--sanitized] [--fault FAULT.so]

(--sanitized: the program is built with a sanitizer, whose shadow memory
makes its memory unmeasurable: the memory tests are skipped.)

- A source that opens but fails its first read (a folder on standard input,
  /proc/self/mem) leaves an existing TARGET as it was, with exit 1.
- A read that fails later in a long file (a preloaded fault, FAULT) ends the
  conversion with exit 1 and the error named; TARGET then holds a part of
  the conversion, as cp leaves a part of a copy, and only a leading part.
- At four threads (the default on four processors or more) memory stays
  within 32 MiB, from files and through pipes, for text whose lines end in
  CR alone, for one line with no line end at all, and for katakana between
  ASCII letters, which grows four and a half times as JIS.
- Too little memory for the blocks is reported as that, before TARGET is
  opened.
"""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
SANITIZED = False
FAULT = None  # a library that makes reads of one file fail past a given byte
MIB = 1024 * 1024
MEMORY_LIMIT_KIB = 32 * 1024
OLD_TEXT = b"the target as it was\n"


def run_measured(arguments, stdin=subprocess.DEVNULL, feed=None):
    """Runs the program; gives its exit status, standard error and max RSS
    in KiB (of the program alone, not of a feeding process)."""
    process = subprocess.Popen([PROGRAM] + arguments, stdin=subprocess.PIPE if feed else stdin,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if feed:
        with open(feed, "rb") as source:
            while chunk := source.read(MIB):
                process.stdin.write(chunk)
        process.stdin.close()
    error = process.stderr.read()
    process.stderr.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, error, usage.ru_maxrss


class UnreadableSource(unittest.TestCase):
    def test_a_source_that_fails_its_first_read_leaves_the_target(self):
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "target.txt")
            folder = os.open(work, os.O_RDONLY)
            cases = [("a folder on standard input", ["-"], folder), ("/proc/self/mem", ["/proc/self/mem"], None)]
            try:
                for name, source, stdin in cases:
                    for threads in ("1", "0"):
                        with self.subTest(name, threads=threads):
                            with open(target, "wb") as f:
                                f.write(OLD_TEXT)
                            run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads] + source + [target],
                                                 stdin=stdin, capture_output=True, timeout=60)
                            self.assertEqual(run.returncode, 1, run.stderr)
                            self.assertIn(b"cannot read", run.stderr)
                            with open(target, "rb") as f:
                                self.assertEqual(f.read(), OLD_TEXT)
            finally:
                os.close(folder)


class Memory(unittest.TestCase):
    def setUp(self):
        if SANITIZED:
            self.skipTest("a sanitizer's shadow memory hides the program's own")

    def test_memory_stays_within_the_figure(self):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "source")
            inputs = [("CR line ends only", b"\x82\xa0abc\r"), ("one line without a line end", b"\x82\xa0abc"),
                      ("katakana between ASCII letters", b"\xb1a" * 40 + b"\r\n")]
            for name, unit in inputs:
                with open(source, "wb") as f:
                    piece = unit * (MIB // len(unit))
                    for _ in range(48):
                        f.write(piece)
                for through in ("files", "pipes"):
                    with self.subTest(name, through=through):
                        if through == "files":
                            status, error, rss = run_measured(["convert", "--to-jis", "-T", "4", source, os.devnull])
                        else:
                            status, error, rss = run_measured(["convert", "--to-jis", "-T", "4", "-", "-"], feed=source)
                        self.assertEqual(status, 0, error)
                        self.assertLessEqual(rss, MEMORY_LIMIT_KIB, f"max RSS {rss} KiB")

    def test_too_little_memory_is_reported_as_such(self):
        with tempfile.TemporaryDirectory() as work:
            source, target = os.path.join(work, "source"), os.path.join(work, "target")
            with open(source, "wb") as f:
                f.write(b"\x82\xa0abc\r\n" * (12 * MIB // 7))
            with open(target, "wb") as f:
                f.write(OLD_TEXT)

            def limit():  # room for the program, not for eight threads' blocks
                resource.setrlimit(resource.RLIMIT_AS, (40 * MIB, 40 * MIB))

            run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", "8", source, target], capture_output=True,
                                 preexec_fn=limit, timeout=60)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn(b"not enough memory", run.stderr)
            self.assertNotIn(b"cannot read", run.stderr)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), OLD_TEXT)


class ReadErrorLater(unittest.TestCase):
    def test_a_read_error_later_leaves_a_leading_part_of_the_conversion(self):
        if FAULT is None:
            self.skipTest("no read fault to preload (Linux builds without a sanitizer have one)")
        # Eight MiB of Japanese text in lines, failing past its third MiB:
        # the failure falls blocks after the first read, on every thread count.
        line = "スレートに日本語の行、ｶﾀｶﾅも。\r\n".encode("shift_jis")
        text = line * (8 * MIB // len(line))
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "source.sjis")
            whole = os.path.join(work, "whole.jis")
            with open(source, "wb") as f:
                f.write(text)
            subprocess.run([PROGRAM, "convert", "--to-jis", source, whole], check=True, timeout=60)
            with open(whole, "rb") as f:
                converted = f.read()
            environment = dict(os.environ, LD_PRELOAD=FAULT, FAIL_READS_OF=source, FAIL_READS_AFTER=str(3 * MIB))
            for threads in ("1", "2", "4"):
                with self.subTest(threads=threads):
                    target = os.path.join(work, "target.jis")
                    run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads, source, target],
                                         capture_output=True, env=environment, timeout=60)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(b"cannot read '" + source.encode() + b"'", run.stderr)
                    with open(target, "rb") as f:
                        partial = f.read()
                    self.assertLess(len(partial), len(converted))
                    self.assertEqual(partial, converted[:len(partial)], "TARGET holds more than a leading part")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    SANITIZED = "--sanitized" in sys.argv[2:]
    if "--fault" in sys.argv[2:]:
        FAULT = os.path.abspath(sys.argv[sys.argv.index("--fault") + 1])
    del sys.argv[1:]
    unittest.main()
