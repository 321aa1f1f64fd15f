#!/usr/bin/env python3
"""`slateload convert`: what a source that cannot be read does to TARGET,
and the memory a conversion holds, whatever the input.

    reading_and_memory_test.py SLATELOAD [--sanitized] [--fault FAULT.so]

(--sanitized: the program is built with a sanitizer, whose shadow memory
makes its memory unmeasurable: the memory tests are skipped.)

- A source that opens but fails its first read (a folder on standard input,
  /proc/self/mem) leaves an existing TARGET as it was, with exit 1.
- A read that fails later in a long file or pipe (a preloaded fault, FAULT)
  ends the conversion with exit 1 and the error named. A file TARGET is then
  absent, or as it was, with nothing left beside it; standard output holds
  the conversion of every block before the failure, and nothing behind it.
  In place, the file stays as it was.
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
    """A read that fails in the middle of a source (a preloaded fault: the
    bytes from a place on cannot be read) ends with exit 1 and the source
    named. Standard output then holds the conversion of the source's first N
    bytes, N no less than the bad place minus one block and a line: every
    block that lies wholly before the failure is written. A file TARGET
    holds none of it."""

    LINE = "スレートに日本語の行、ｶﾀｶﾅも。\r\n".encode("shift_jis")
    # In the middle of a block; just behind a block's cut, where only the
    # look past the cut meets it; on a block's first byte.
    BAD_PLACES = (3 * MIB + 300000, 5 * MIB + 4096, 7 * MIB)

    def setUp(self):
        if FAULT is None:
            self.skipTest("no read fault to preload (Linux builds without a sanitizer have one)")
        self.dir = tempfile.TemporaryDirectory()
        self.source = os.path.join(self.dir.name, "source.sjis")
        with open(self.source, "wb") as f:
            f.write(self.LINE * (8 * MIB // len(self.LINE)))

    def tearDown(self):
        self.dir.cleanup()

    def conversion_of_lines(self, count):
        """The program's own conversion of the source's first `count` lines, without a fault."""
        part = os.path.join(self.dir.name, "part.sjis")
        with open(part, "wb") as f:
            f.write(self.LINE * count)
        return subprocess.run([PROGRAM, "convert", "--to-jis", part, "-"], capture_output=True, check=True,
                              timeout=60).stdout

    def assertLeadingPart(self, partial, bad):
        lines = partial.count(b"\r\n")
        self.assertGreaterEqual(lines * len(self.LINE), bad - MIB - len(self.LINE),
                                f"TARGET holds {lines} lines, fewer than the blocks before byte {bad}")
        self.assertEqual(partial, self.conversion_of_lines(lines), "TARGET is not the conversion of its lines")

    def faulty(self, name, bad):
        return dict(os.environ, LD_PRELOAD=FAULT, FAIL_READS_OF=name, FAIL_READS_AFTER=str(bad))

    def test_from_a_file_a_target_file_is_left_absent_or_as_it_was(self):
        target = os.path.join(self.dir.name, "target.jis")
        for old in (None, OLD_TEXT):
            for bad in self.BAD_PLACES:
                for threads in ("1", "2", "4"):
                    with self.subTest(existing=old is not None, bad=bad, threads=threads):
                        if old is None:
                            if os.path.exists(target):
                                os.unlink(target)
                        else:
                            with open(target, "wb") as f:
                                f.write(old)
                        run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads, self.source, target],
                                             capture_output=True, env=self.faulty(self.source, bad), timeout=60)
                        self.assertEqual(run.returncode, 1, run.stderr)
                        self.assertIn(b"cannot read '" + self.source.encode() + b"': Input/output error", run.stderr)
                        if old is None:
                            self.assertFalse(os.path.exists(target), "a partial TARGET was left")
                        else:
                            with open(target, "rb") as f:
                                self.assertEqual(f.read(), old)
                        self.assertEqual(sorted(os.listdir(self.dir.name)),
                                         ["source.sjis"] + (["target.jis"] if old else []))

    def test_from_a_pipe_every_block_before_the_failure_is_written(self):
        with open(self.source, "rb") as f:
            text = f.read()
        for bad in self.BAD_PLACES[:2]:
            for threads in ("1", "4"):
                with self.subTest(bad=bad, threads=threads):
                    run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads, "-", "-"], input=text,
                                         capture_output=True, env=self.faulty("-", bad), timeout=60)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(b"cannot read 'standard input': Input/output error", run.stderr)
                    self.assertLeadingPart(run.stdout, bad)

    def test_in_place_a_read_error_leaves_the_file_as_it_was(self):
        with open(self.source, "rb") as f:
            original = f.read()
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads, "--in-place", self.source],
                                     capture_output=True, env=self.faulty(self.source, self.BAD_PLACES[0]), timeout=60)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(b"cannot read '" + self.source.encode() + b"'", run.stderr)
                with open(self.source, "rb") as f:
                    self.assertEqual(f.read(), original)
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["source.sjis"])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    SANITIZED = "--sanitized" in sys.argv[2:]
    if "--fault" in sys.argv[2:]:
        FAULT = os.path.abspath(sys.argv[sys.argv.index("--fault") + 1])
    del sys.argv[1:]
    unittest.main()
