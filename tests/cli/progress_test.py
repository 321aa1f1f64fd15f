#!/usr/bin/env python3
"""The progress line and the summaries of the slateload program.

In a real terminal (tmux runs the program, capture-pane reads the screen):
the line shows a run that takes more than a second, with the bytes done of
their total and the speed for a file, the files done of the files named in
place, the bytes so far and the speed from a pipe, and it is erased at the
end, and by a signal (SIGINT, SIGTERM, SIGPIPE) that ends the program. The runs
are held up by the test itself (a FIFO it reads or writes in steps), so the
line's showing never depends on the machine's speed; the one in place
converts a large sparse file and is interrupted once the line shows.

Off a terminal: nothing unless --progress; -q silences the line and the
warnings; -v prints one line per file with the bytes in and out, the
characters replaced, the time and the speed.

    progress_test.py SLATELOAD
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
SJIS = ("漢字とカナ、ASCII text.\r\n" * 8).encode("shift_jis")
LIMIT = 60  # seconds any wait may take before the test gives up
EXIT = re.compile(r"slateload-exit=(\d+)")


def environment():
    env = dict(os.environ)
    env.pop("SLATELOAD_KERNEL", None)
    env.setdefault("TERM", "xterm")
    return env


def wait_until(predicate, what):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"gave up waiting for {what}")


class Terminal:
    """A tmux server of the test's own, its one pane running a command."""

    def __init__(self, folder):
        self.env = environment()
        self.env["TMUX_TMPDIR"] = folder
        self.env.pop("TMUX", None)
        self.tmux = ["tmux", "-L", "slateload-test", "-f", "/dev/null"]

    def start(self, argv, foreground=False, stdout=None):
        """Runs argv on the terminal, its standard output into the file
        `stdout` if given; its process id goes to self.pid. In the
        foreground of its shell it keeps Ctrl-C, which a background job
        ignores from its start."""
        pid_file = os.path.join(self.env["TMUX_TMPDIR"], "pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        program = " ".join(shlex.quote(a) for a in argv)
        if stdout is not None:
            program += " > " + shlex.quote(stdout)
        if foreground:
            inner = f"echo $$ > {shlex.quote(pid_file)}; exec {program}"
            command = f"sh -c {shlex.quote(inner)}; echo slateload-exit=$?; sleep 600"
        else:
            command = f"{program} & echo $! > {shlex.quote(pid_file)}; wait $!; echo slateload-exit=$?; sleep 600"
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "160", "-y", "12", "sh", "-c", command],
                       env=self.env, check=True, timeout=LIMIT)

        def pid():
            try:
                with open(pid_file) as f:
                    return int(f.read())
            except (OSError, ValueError):
                return None
        self.pid = wait_until(pid, "the program to start")

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p"], env=self.env, capture_output=True, text=True,
                              timeout=LIMIT).stdout

    def wait_for(self, pattern):
        found = wait_until(lambda: re.search(pattern, self.screen()), f"{pattern!r} on the terminal")
        return found.group(0)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], env=self.env, capture_output=True, timeout=LIMIT)


def read_fifo(path, first, release):
    """Reads `first` bytes of the FIFO, waits for release, then reads it to
    its end; gives the bytes (in a list, from a thread)."""
    got = []

    def reader():
        with open(path, "rb") as f:
            data = b""
            while len(data) < first:
                chunk = f.read(first - len(data))
                if not chunk:
                    break
                data += chunk
            release.wait(LIMIT)
            got.append(data + f.read())

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    return thread, got


@unittest.skipUnless(shutil.which("tmux"), "no tmux")
class OnATerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.dir.name, name)
        self.terminal = Terminal(self.dir.name)

    def tearDown(self):
        self.terminal.close()
        self.dir.cleanup()

    def assertErasedAtTheEnd(self, status):
        screen = self.terminal.wait_for(r"slateload-exit=\d+")
        self.assertEqual(screen, f"slateload-exit={status}")
        self.assertNotIn("slateload:", self.terminal.screen())

    def test_a_file_shows_bytes_of_its_total_and_the_speed_then_is_erased(self):
        with open(self.path("source"), "wb") as f:
            f.write(SJIS * 40000)
        total = f"{os.path.getsize(self.path('source')) / 1e6:.1f} MB"
        os.mkfifo(self.path("target"))
        release = threading.Event()
        reader, got = read_fifo(self.path("target"), 3 << 20, release)
        self.terminal.start([PROGRAM, "convert", "--to-jis", self.path("source"), self.path("target")])
        line = self.terminal.wait_for(r"slateload: .*MB/s")
        self.assertRegex(line, rf"^slateload: [\d.]+ [kMG]?B of {total} \(\d+%\), [\d.]+ MB/s$")
        release.set()
        reader.join(LIMIT)
        self.assertErasedAtTheEnd(0)
        expected = subprocess.run([PROGRAM, "convert", "--to-jis", self.path("source"), "-"], capture_output=True)
        self.assertEqual(got[0], expected.stdout)

    def test_a_pipe_shows_the_bytes_so_far_and_the_speed_then_is_erased(self):
        os.mkfifo(self.path("source"))
        self.terminal.start([PROGRAM, "convert", "--to-sjis", self.path("source"), self.path("target")])
        jis = ("漢字とカナ\r\n" * 200000).encode("iso2022_jp")
        with open(self.path("source"), "wb") as source:
            source.write(jis[: 3 << 20])
            source.flush()
            line = self.terminal.wait_for(r"slateload: .*MB/s")
            self.assertRegex(line, r"^slateload: [\d.]+ [kMG]?B, [\d.]+ MB/s$")
            source.write(jis[3 << 20:])
        self.assertErasedAtTheEnd(0)

    def test_an_interrupt_erases_the_line(self):
        # Ctrl-C while the line shows: the program ends by the signal, as
        # before, and leaves no line behind.
        os.mkfifo(self.path("source"))
        self.terminal.start([PROGRAM, "convert", "--to-sjis", self.path("source"), self.path("target")],
                            foreground=True)
        with open(self.path("source"), "wb") as source:
            source.write(("漢字とカナ\r\n" * 200000).encode("iso2022_jp")[: 3 << 20])
            source.flush()
            self.terminal.wait_for(r"slateload: .*MB/s")
            os.kill(self.terminal.pid, signal.SIGINT)
            self.terminal.wait_for(rf"slateload-exit={128 + signal.SIGINT}")
        self.assertNotIn("slateload:", self.terminal.screen())

    def test_other_signals_that_end_the_program_erase_the_line(self):
        # A closed terminal, a user's signal, a timer run out: each ends the
        # program as its default does, and leaves no line behind.
        jis = ("漢字とカナ\r\n" * 200000).encode("iso2022_jp")[: 3 << 20]
        for number in (signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=signal.Signals(number).name):
                # A tmux server of its own each time: a server told to end
                # may still hold its socket.
                self.terminal.close()
                folder = self.path(f"terminal-{number}")
                os.mkdir(folder)
                self.terminal = Terminal(folder)
                fifo = self.path(f"source-{number}")
                os.mkfifo(fifo)
                self.terminal.start([PROGRAM, "convert", "--to-sjis", fifo, self.path("target")])
                with open(fifo, "wb") as source:
                    source.write(jis)
                    source.flush()
                    self.terminal.wait_for(r"slateload: .*MB/s")
                    os.kill(self.terminal.pid, number)
                    self.terminal.wait_for(rf"slateload-exit={128 + number}")
                self.assertNotIn("slateload:", self.terminal.screen())

    def test_a_reader_gone_erases_the_line(self):
        # convert ... - | head -c 1, the reader staying until the line shows:
        # the next write raises SIGPIPE, which ends the program as before,
        # and leaves no line behind.
        with open(self.path("source"), "wb") as f:
            f.write(SJIS * 40000)
        os.mkfifo(self.path("pipe"))
        self.terminal.start([PROGRAM, "convert", "--to-jis", self.path("source"), "-"], stdout=self.path("pipe"))
        with open(self.path("pipe"), "rb") as reader:
            self.assertEqual(len(reader.read(1)), 1)
            self.terminal.wait_for(r"slateload: .*MB/s")
        self.terminal.wait_for(rf"slateload-exit={128 + signal.SIGPIPE}")
        self.assertNotIn("slateload:", self.terminal.screen())

    def test_in_place_shows_the_files_done_of_the_files_named(self):
        for name in ("a", "b"):
            with open(self.path(name), "wb") as f:
                f.write(SJIS)
        # Sparse: 8 GB of NUL bytes that take no room, and long enough to
        # convert that the line shows before it is done; SIGTERM then ends it,
        # as it would Ctrl-C (which a shell's background job ignores).
        with open(self.path("c"), "wb") as f:
            f.truncate(8 * 10**9)
        # c named again through a link is converted once, and counted once.
        os.symlink("c", self.path("link"))
        self.terminal.start([PROGRAM, "convert", "--to-jis", "--threads", "1", "--in-place",
                             self.path("a"), self.path("b"), self.path("c"), self.path("link")])
        line = self.terminal.wait_for(r"slateload: .*MB/s")
        self.assertRegex(line, r"^slateload: 2 of 3 files, [\d.]+ [kMG]?B of 8\.00 GB \(\d+%\), [\d.]+ MB/s$")
        os.kill(self.terminal.pid, signal.SIGTERM)
        self.terminal.wait_for(rf"slateload-exit={128 + signal.SIGTERM}")
        self.assertNotRegex(self.terminal.screen(), r"slateload: .*MB/s", "the line stays behind the signal")
        self.assertEqual(os.path.getsize(self.path("c")), 8 * 10**9)
        self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith(".slateload")])


class OffATerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.dir.name, name)

    def tearDown(self):
        self.dir.cleanup()

    def slow_run(self, *options):
        """A conversion from a pipe that stalls for 1.5 s halfway, long enough
        for a line to be drawn; gives its standard error."""
        program = subprocess.Popen([PROGRAM, "convert", "--to-jis", *options, "-", self.path("out")],
                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
        program.stdin.write(SJIS * 20000)
        program.stdin.flush()
        time.sleep(1.5)
        program.stdin.write(SJIS * 20000)
        program.stdin.close()
        error = program.stderr.read()
        program.stderr.close()
        self.assertEqual(program.wait(LIMIT), 0)
        return error

    def test_the_line_only_when_forced_and_never_when_quiet(self):
        self.assertEqual(self.slow_run(), b"")
        drawn = self.slow_run("--progress")
        self.assertRegex(drawn, rb"^(\rslateload: [\d.]+ [kMG]?B, [\d.]+ MB/s *)+\r +\r$")
        for options in (["--progress", "-q"], ["-q", "--progress"], ["--quiet", "--progress"]):
            with self.subTest(options=options):
                self.assertEqual(self.slow_run(*options), b"")

    def test_quiet_silences_warnings_not_errors(self):
        user_defined = b"\xf0\x40abc\r\n"  # the geta mark, with a warning
        with open(self.path("user"), "wb") as f:
            f.write(user_defined)
        loud = subprocess.run([PROGRAM, "convert", "--to-jis", self.path("user"), "-"], capture_output=True)
        self.assertIn(b"warning", loud.stderr)
        quiet = subprocess.run([PROGRAM, "convert", "-q", "--to-jis", self.path("user"), "-"], capture_output=True)
        self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, loud.stdout, b""))
        failed = subprocess.run([PROGRAM, "convert", "-q", "--to-jis", self.path("missing"), "-"], capture_output=True)
        self.assertEqual(failed.returncode, 1)
        self.assertIn(b"missing", failed.stderr)

    def test_verbose_gives_one_line_per_file(self):
        texts = {"plain": SJIS * 3000, "geta": SJIS + b"\xf0\x40\xf9\xfc\r\n", "empty": b""}
        for name, text in texts.items():
            with open(self.path(name), "wb") as f:
                f.write(text)
        # The bytes out and the characters replaced against an oracle: Python's
        # codecs for the size of the JIS text, the user-defined area counted.
        expected = {}
        for name, text in texts.items():
            jis = text.decode("cp932").encode("iso2022_jp", "replace") if name != "geta" else None
            expected[name] = (len(text), len(jis) if jis is not None else None, 2 if name == "geta" else 0)
        result = subprocess.run([PROGRAM, "convert", "--to-jis", "-v", "--in-place", *map(self.path, texts)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len([line for line in lines if "warning" not in line]), len(texts), lines)
        for name, (size_in, size_out, replaced) in expected.items():
            with self.subTest(name=name):
                line = next(line for line in lines if f"'{self.path(name)}' in place:" in line)
                match = re.search(r": (\d+) bytes in, (\d+) out, (\d+) characters? replaced, ([\d.]+) s, "
                                  r"([\d.]+) MB/s$", line)
                self.assertIsNotNone(match, line)
                self.assertEqual(int(match.group(1)), size_in)
                self.assertEqual(int(match.group(2)), os.path.getsize(self.path(name)))
                if size_out is not None:
                    self.assertEqual(int(match.group(2)), size_out)
                self.assertEqual(int(match.group(3)), replaced)
        piped = subprocess.run([PROGRAM, "convert", "--to-jis", "-v", "-", "-"], input=SJIS, capture_output=True,
                               text=False)
        self.assertRegex(piped.stderr.decode(), rf"^slateload: 'standard input' to 'standard output': {len(SJIS)} "
                                                r"bytes in, the bytes out not counted \(not a file\), 0 characters "
                                                r"replaced, [\d.]+ s, [\d.]+ MB/s\n$")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
