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
- Every large read of a file lands at the file offset's place in a page.
- The end-of-file mark ends the input as in the one stream: a read error
  behind it, even in its own block, is never met (exit 0, the text up to
  the mark), and a pipe whose writer stays open is not waited on.
"""
import os
import re
import resource
import shutil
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


class EndOfFileMark(unittest.TestCase):
    """The end-of-file mark (0x1A opening a line) ends the input, and the
    conversion ends there as the one stream does: nothing behind the mark
    is read, so a read error behind it (in the mark's own block) is never
    met, and a pipe whose writer keeps it open is not waited on."""

    LINE = ReadErrorLater.LINE
    THREADS = ("1", "2", "4")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def text_with_mark(self, before):
        """Lines making at least `before` bytes, the mark, and two blocks of lines behind it."""
        lines = self.LINE * (before // len(self.LINE) + 1)
        return lines, lines + b"\x1a" + self.LINE * (2 * MIB // len(self.LINE))

    def conversion_of(self, lines):
        part = os.path.join(self.dir.name, "part.sjis")
        with open(part, "wb") as f:
            f.write(lines)
        return subprocess.run([PROGRAM, "convert", "--to-jis", part, "-"], capture_output=True, check=True,
                              timeout=60).stdout

    def test_a_read_error_behind_the_mark_is_never_met(self):
        if FAULT is None:
            self.skipTest("no read fault to preload (Linux builds without a sanitizer have one)")
        source = os.path.join(self.dir.name, "source.sjis")
        # Within the first read of the file; further in the mark's block; in the block behind it.
        for before, bad in ((20000, 40000), (200000, 300000), (MIB - 100, MIB + 70000)):
            lines, text = self.text_with_mark(before)
            with open(source, "wb") as f:
                f.write(text)
            expected = self.conversion_of(lines)
            for through in ("file", "pipe"):
                for threads in self.THREADS:
                    with self.subTest(mark=len(lines), bad=bad, through=through, threads=threads):
                        env = dict(os.environ, LD_PRELOAD=FAULT, FAIL_READS_OF=source if through == "file" else "-",
                                   FAIL_READS_AFTER=str(bad))
                        run = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads,
                                              source if through == "file" else "-", "-"],
                                             input=None if through == "file" else text, capture_output=True, env=env,
                                             timeout=60)
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertEqual(run.stdout, expected)

    def test_a_pipe_left_open_behind_the_mark_is_not_waited_on(self):
        # A few lines; past a block, where the block before the mark ends at its cut.
        for before in (300, MIB + MIB // 2):
            lines, _ = self.text_with_mark(before)
            expected = self.conversion_of(lines)
            for threads in self.THREADS:
                with self.subTest(mark=len(lines), threads=threads):
                    target = os.path.join(self.dir.name, "target.jis")
                    with open(target, "wb") as output:
                        process = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", threads, "-", "-"],
                                                   stdin=subprocess.PIPE, stdout=output, stderr=subprocess.PIPE)
                    try:
                        process.stdin.write(lines + b"\x1a" + self.LINE)
                        process.stdin.flush()
                        try:
                            status = process.wait(timeout=30)
                        except subprocess.TimeoutExpired:
                            self.fail("the program still waits on the pipe behind the end-of-file mark")
                    finally:
                        process.stdin.close()
                        process.kill()
                        process.wait(timeout=30)
                        error = process.stderr.read()
                        process.stderr.close()
                    self.assertEqual(status, 0, error)
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), expected)


class ReadsWherePagesLie(unittest.TestCase):
    """Every large read of a file (strace's raw pread64 calls) lands in
    memory at the file offset's place in a page, so the system copies whole
    pages from its cache, at every thread count and from standard input read
    from a place inside the file."""

    NUMBER = r"(0x[0-9a-f]+|0)"  # strace's raw numbers: hexadecimal, and 0
    CALL = re.compile(rf"pread64\({NUMBER}, {NUMBER}, {NUMBER}, {NUMBER}")

    def test_buffer_and_offset_agree_in_their_page(self):
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is missing")
        if SANITIZED:
            self.skipTest("a sanitizer's leak check does not run under ptrace")
        with tempfile.TemporaryDirectory() as work:
            source, log = os.path.join(work, "source"), os.path.join(work, "strace.log")
            with open(source, "wb") as f:
                f.write(ReadErrorLater.LINE * (5 * MIB // len(ReadErrorLater.LINE)))
            for mode in ("--to-jis", "--to-sjis"):
                for threads in ("1", "2", "4"):
                    for skip in (0, 1000):
                        with self.subTest(mode=mode, threads=threads, skip=skip), open(source, "rb") as stdin:
                            stdin.seek(skip)
                            arguments = ["convert", mode, "-T", threads, "-" if skip else source, os.devnull]
                            run = subprocess.run([strace, "-f", "-o", log, "-e", "trace=pread64", "-e", "raw=pread64",
                                                  PROGRAM] + arguments, stdin=stdin, capture_output=True, timeout=120)
                            self.assertEqual(run.returncode, 0, run.stderr)
                            with open(log) as f:
                                calls = [tuple(int(v, 16) for v in c.groups())
                                         for c in map(self.CALL.search, f) if c]
                            large = [c for c in calls if c[2] >= 64 * 1024]
                            self.assertGreaterEqual(len(large), 5, "each piece is read with pread")
                            for _, address, count, offset in large:
                                self.assertEqual(address % 4096, offset % 4096,
                                                 f"{count} bytes at offset {offset:#x} read to {address:#x}")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    SANITIZED = "--sanitized" in sys.argv[2:]
    if "--fault" in sys.argv[2:]:
        FAULT = os.path.abspath(sys.argv[sys.argv.index("--fault") + 1])
    del sys.argv[1:]
    unittest.main()
