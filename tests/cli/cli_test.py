#!/usr/bin/env python3
"""The slateload program's command line: exit codes, messages, stdin and stdout,
a target that is the source, a target file written whole or not at all,
conversion in place of one file and of many, closed standard streams, FIFOs,
thread counts, interrupts and closed pipes."""
import os
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None

SJIS = "漢字とカナ、ASCII text.\r\n".encode("shift_jis") + b"\xb6\xde\n"


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=30)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def in_mount_namespace(script):
    """Runs a shell script as root in a mount namespace of its own, so that it
    may mount a small tmpfs or a read-only bind; None where that is refused."""
    if shutil.which("unshare") is None or os.geteuid() != 0:
        return None
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-euc", script],
                          capture_output=True, timeout=60)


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
        jis = read(self.path("jis"))
        self.assertEqual(jis.decode("iso2022_jp"), "漢字とカナ、ASCII text.\r\nガ\r\n")
        self.assertEqual(run("convert", "--to-sjis", self.path("jis"), self.path("back")).returncode, 0)
        self.assertEqual(read(self.path("back")), "漢字とカナ、ASCII text.\r\nガ\r\n".encode("shift_jis"))

    def test_dash_reads_stdin_and_writes_stdout_with_the_same_bytes(self):
        run("convert", "--to-jis", self.path("sjis"), self.path("jis"))
        expected = read(self.path("jis"))
        # /dev/stdout is a link whose target is no path: written as the stream it is.
        cases = [("-", "-", SJIS), (self.path("sjis"), "-", b""), ("-", self.path("out"), SJIS)]
        if os.path.exists("/dev/stdout"):
            cases.append((self.path("sjis"), "/dev/stdout", b""))
        for source, target, stdin in cases:
            with self.subTest(source=source, target=target):
                result = run("convert", "--to-jis", source, target, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                output = result.stdout if target in ("-", "/dev/stdout") else read(target)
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

    def test_a_read_or_write_error_in_any_block_stops_with_one_line(self):
        # Several blocks on several threads: the first failing block ends it all.
        big = self.path("big")
        with open(big, "wb") as f:
            f.write(SJIS * 150000)
        cases = [("read error", ["/proc/self/mem", self.path("t")], "/proc/self/mem", "Input/output error")]
        if os.path.exists("/dev/full"):
            cases.append(("write error", [big, "/dev/full"], "/dev/full", "No space left on device"))
        for name, files, named, reason in cases:
            for threads in ("1", "4"):
                with self.subTest(name, threads=threads):
                    result = run("convert", "--to-jis", "-T", threads, *files)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(reason, self.assertOneLineNaming(result, named))

    def assertOneLineNaming(self, result, *names):
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        for name in names:
            self.assertIn(name, lines[0])
        return lines[0]

    def test_a_target_that_is_the_source_is_refused_and_the_file_kept(self):
        source = self.path("sjis")
        os.symlink("sjis", self.path("link"))
        os.link(source, self.path("hard"))
        for name, target in [("same name", source), ("another spelling", self.dir.name + "/./sjis"),
                             ("symbolic link", self.path("link")), ("hard link", self.path("hard"))]:
            with self.subTest(name):
                result = run("convert", "--to-jis", source, target)
                self.assertEqual(result.returncode, 1)
                self.assertIn("same file", self.assertOneLineNaming(result, source, target))
                self.assertEqual(read(source), SJIS)
        # The standard streams count when they are the file: input redirected
        # from it, or output appended to it (which would read its own output).
        with open(source, "rb") as stdin:
            result = subprocess.run([PROGRAM, "convert", "--to-jis", "-", source], stdin=stdin, capture_output=True)
        self.assertEqual(result.returncode, 1)
        self.assertOneLineNaming(result, source)
        with open(source, "ab") as stdout:
            result = subprocess.run([PROGRAM, "convert", "--to-jis", source, "-"], stdout=stdout,
                                    stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 1)
        self.assertOneLineNaming(result, source)
        self.assertEqual(read(source), SJIS)
        # A device that reads and writes apart is no file to protect.
        self.assertEqual(run("convert", "--to-jis", os.devnull, os.devnull).returncode, 0)

    def test_in_place_gives_the_bytes_of_a_conversion_to_another_file(self):
        jis = "漢字とカナ、ASCII text.\r\nガ\r\n".encode("iso2022_jp")
        cases = [("--to-jis", SJIS, jis, 0o640), ("--to-sjis", jis, jis.decode("iso2022_jp").encode("shift_jis"), 0o604)]
        for direction, before, after, mode in cases:
            with self.subTest(direction):
                path = self.path("in-place")
                with open(path, "wb") as f:
                    f.write(before)
                os.chmod(path, mode)
                self.assertEqual(run("convert", direction, path, self.path("copy")).returncode, 0)
                self.assertEqual(read(self.path("copy")), after)
                listing = sorted(os.listdir(self.dir.name))
                result = run("convert", direction, "--in-place", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(read(path), after)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                self.assertEqual(sorted(os.listdir(self.dir.name)), listing, "a file left beside")
        # Through a symbolic link the file it names is converted, and the link stays.
        os.symlink("sjis", self.path("link"))
        self.assertEqual(run("convert", "--in-place", "--to-jis", self.path("link")).returncode, 0)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(read(self.path("sjis")), jis)

    def test_a_target_file_takes_the_mode_of_a_plain_create_or_keeps_its_own(self):
        # TARGET comes whole from a file beside it: a new one with the mode a
        # creation under the umask gives, an existing one keeping its mode
        # (and owner, for root), a link kept and the file it names replaced.
        expected = subprocess.run([PROGRAM, "convert", "--to-jis", self.path("sjis"), "-"],
                                  capture_output=True, check=True).stdout
        target, link = self.path("target"), self.path("link")
        owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        for name, umask, existing, named, mode in [("new, umask 022", 0o022, None, target, 0o644),
                                                   ("new, umask 077", 0o077, None, target, 0o600),
                                                   ("existing 0640", 0o022, 0o640, target, 0o640),
                                                   ("through a link", 0o077, 0o664, link, 0o664)]:
            with self.subTest(name):
                for old in (target, link):
                    if os.path.lexists(old):
                        os.unlink(old)
                os.symlink("target", link)
                if existing is not None:
                    with open(target, "wb") as f:
                        f.write(b"OLD TEXT, longer than the conversion " * 20)
                    os.chmod(target, existing)
                    os.chown(target, *owner)
                result = subprocess.run([PROGRAM, "convert", "--to-jis", self.path("sjis"), named],
                                        capture_output=True, timeout=30, preexec_fn=lambda: os.umask(umask))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(target), expected)
                self.assertTrue(os.path.islink(link))
                status = os.stat(target)
                self.assertEqual(stat.S_IMODE(status.st_mode), mode)
                if existing is not None:
                    self.assertEqual((status.st_uid, status.st_gid), owner)
                self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith(".slateload")])

    def test_an_interrupted_conversion_leaves_no_partial_target(self):
        # The source is a pipe that gives a first part and waits: the signal
        # comes once the target's temporary file exists.
        target = self.path("target")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
            for existing in (False, True):
                with self.subTest(signal=number.name, existing=existing):
                    if existing:
                        with open(target, "wb") as f:
                            f.write(b"OLD\r\n")
                    elif os.path.exists(target):
                        os.unlink(target)
                    reader, writer = os.pipe()
                    program = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", "1", "-", target],
                                               stdin=reader, stderr=subprocess.DEVNULL)
                    os.close(reader)
                    try:
                        os.write(writer, SJIS * 50000)
                        deadline = time.monotonic() + 30
                        while not [n for n in os.listdir(self.dir.name) if n.startswith(".slateload")]:
                            self.assertLess(time.monotonic(), deadline, "no temporary file was seen")
                            time.sleep(0.001)
                        program.send_signal(number)
                        self.assertEqual(program.wait(timeout=30), -number)
                    finally:
                        os.close(writer)
                        if program.poll() is None:
                            program.kill()
                            program.wait()
                    if existing:
                        self.assertEqual(read(target), b"OLD\r\n")
                    else:
                        self.assertFalse(os.path.exists(target), "a partial target was left")
                    self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith(".slateload")])

    def test_failed_in_place_leaves_the_file_as_it_was(self):
        os.mkdir(self.path("folder"))
        for name, path, named in [("missing file", self.path("missing"), "missing"),
                                  ("a folder", self.path("folder"), "folder")]:
            with self.subTest(name):
                listing = sorted(os.listdir(self.dir.name))
                result = run("convert", "--to-jis", "--in-place", path)
                self.assertEqual(result.returncode, 1)
                self.assertOneLineNaming(result, named)
                self.assertEqual(sorted(os.listdir(self.dir.name)), listing)

    def test_in_place_on_a_full_disk_or_a_read_only_folder_leaves_the_file(self):
        # Half-width katakana between ASCII grow as JIS, two bytes to nine: 16 KB
        # of them cannot be converted on a 64 KB tmpfs. Root writes on through any
        # permission bits, but not past a full disk or a read-only mount.
        growing = "ｱa".encode("shift_jis") * 8192
        fixture, mount, kept = self.path("fixture"), self.path("mount"), self.path("kept")
        with open(fixture, "wb") as f:
            f.write(growing)
        os.chmod(fixture, 0o640)
        os.mkdir(mount)
        os.mkdir(kept)
        program, fixture_q, mount_q, kept_q = map(shlex.quote, (PROGRAM, fixture, mount, kept))
        for name, setup, reason in [
                ("full disk", f"mount -t tmpfs -o size=64k tmpfs {mount_q}; cp -p {fixture_q} {mount_q}/text",
                 "No space left on device"),
                ("read-only folder", f"cp -p {fixture_q} {mount_q}/text; mount --bind {mount_q} {mount_q}; "
                                     f"mount -o remount,bind,ro {mount_q}", "Read-only file system")]:
            with self.subTest(name):
                for old in os.listdir(kept):
                    os.unlink(os.path.join(kept, old))
                # What the folder holds afterwards is copied out before its mount goes.
                result = in_mount_namespace(f"{setup}; status=0; {program} convert --to-jis --in-place "
                                            f"{mount_q}/text || status=$?; cp -a {mount_q}/. {kept_q}/; exit $status")
                if result is None:
                    self.skipTest("no mount namespace here (needs root and unshare)")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertOneLineNaming(result, "text", reason)
                self.assertEqual(os.listdir(kept), ["text"], "a file left beside")
                self.assertEqual(read(os.path.join(kept, "text")), growing)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(kept, "text")).st_mode), 0o640)

    def test_a_file_size_limit_is_a_write_error(self):
        # Past `ulimit -f` a write fails with EFBIG where SIGXFSZ is ignored,
        # and the signal would end the program otherwise, the new file of
        # --in-place left behind.
        big = self.path("big")
        with open(big, "wb") as f:
            f.write(SJIS * 100000)
        original = read(big)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        for name, arguments, named in [("to a target", [big, self.path("t")], self.path("t")),
                                       ("in place", ["--in-place", big], big)]:
            for threads in ("1", "4"):
                with self.subTest(name, threads=threads):
                    result = subprocess.run([PROGRAM, "convert", "--to-jis", "-T", threads, *arguments],
                                            capture_output=True, preexec_fn=limit, timeout=30)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("File too large", self.assertOneLineNaming(result, named))
                    self.assertEqual(read(big), original)
                    self.assertFalse(os.path.exists(self.path("t")), "a partial target was left")
                    self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith(".slateload")])

    def test_bad_command_lines_exit_2_with_usage(self):
        for args in [[], ["convert"], ["convert", "--to-jis", "a"], ["convert", "--sideways", "a", "b"],
                     ["convert", "--to-jis", "a", "b", "c"], ["convert", "--to-jis", "--to-sjis", "a", "b"],
                     ["convert", "--in-place", "a"], ["convert", "--to-jis", "--in-place"],
                     ["convert", "--to-jis", "--in-place", "a", "-"], ["convert", "--to-jis", "--in-place", "-"],
                     ["convert", "--to-jis", "--threads"], ["convert", "--to-jis", "-T", "x", "a", "b"],
                     ["convert", "--to-jis", "--threads=-1", "a", "b"], ["convert", "--to-jis", "-T1.5", "a", "b"],
                     ["frobnicate"]]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage:", result.stderr)

    def test_a_source_that_cannot_be_read_leaves_the_target_untouched(self):
        # The source is opened and checked before the target is truncated,
        # and a closed standard stream is no file the program may open.
        os.mkdir(self.path("adir"))
        old = self.path("old")
        for name, args, stdin, named, reason in [
                ("a folder", [self.path("adir"), old], subprocess.DEVNULL, "adir", "Is a directory"),
                ("a missing file", [self.path("missing"), old], subprocess.DEVNULL, "missing", "No such file"),
                ("closed standard input", ["-", old], None, "standard input", "Bad file descriptor")]:
            with self.subTest(name):
                with open(old, "wb") as f:
                    f.write(b"OLD\r\n")
                command = [PROGRAM, "convert", "--to-jis", *args]
                if stdin is None:  # the shell closes descriptor 0 for the program alone
                    command = ["sh", "-c", '"$0" "$@" <&-', *command]
                    stdin = subprocess.DEVNULL
                result = subprocess.run(command, stdin=stdin, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, self.assertOneLineNaming(result, named))
                self.assertEqual(read(old), b"OLD\r\n")

    def test_closed_standard_output_is_reported_as_closed(self):
        result = subprocess.run(["sh", "-c", '"$0" "$@" >&-', PROGRAM, "convert", "--to-jis", self.path("sjis"), "-"],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        line = self.assertOneLineNaming(result, "standard output", "Bad file descriptor")
        self.assertNotIn("same file", line)

    def test_in_place_refuses_a_fifo_at_once(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for args in (["--in-place", fifo], ["--in-place", self.path("sjis"), fifo]):
            with self.subTest(args=args):
                result = run("convert", "--to-jis", *args)  # would block without a writer
                self.assertEqual(result.returncode, 1)
                self.assertIn("not a regular file", self.assertOneLineNaming(result, fifo))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_a_fifo_as_source_and_target(self):
        # The two ends are opened by cat in a session of their own, so that a
        # program that fails leaves nothing waiting on a FIFO past the limit.
        fifo_in, fifo_out, source, result = (self.path(n) for n in ("in", "out", "big", "result"))
        os.mkfifo(fifo_in)
        os.mkfifo(fifo_out)
        with open(source, "wb") as f:
            f.write(SJIS * 300000)
        expected = run("convert", "--to-jis", source, "-").stdout
        for threads in ("1", "3"):
            with self.subTest(threads=threads):
                script = (f"{shlex.quote(PROGRAM)} convert --to-jis -T {threads} {shlex.quote(fifo_in)} "
                          f"{shlex.quote(fifo_out)} & status=$!; cat {shlex.quote(source)} > {shlex.quote(fifo_in)} & "
                          f"cat {shlex.quote(fifo_out)} > {shlex.quote(result)}; wait $status")
                shell = subprocess.Popen(["sh", "-c", script], start_new_session=True)
                try:
                    status = shell.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(shell.pid, signal.SIGKILL)
                    shell.wait()
                    self.fail("the conversion between FIFOs did not end")
                self.assertEqual(status, 0)
                self.assertEqual(read(result), expected)

    def test_many_files_in_place_each_converted_or_left_with_one_line(self):
        jis = run("convert", "--to-jis", self.path("sjis"), "-").stdout
        os.mkdir(self.path("folder"))
        names = [f"f{i}" for i in range(12)]
        for name in names:
            with open(self.path(name), "wb") as f:
                f.write(SJIS)
        broken = [self.path("missing"), self.path("folder")]
        for threads in ("1", "0", "4"):
            with self.subTest(threads=threads):
                for name in names:
                    with open(self.path(name), "wb") as f:
                        f.write(SJIS)
                files = [self.path(n) for n in names[:5]] + broken + [self.path(n) for n in names[5:]]
                result = run("convert", "--to-jis", "-T", threads, "--in-place", *files)
                self.assertEqual(result.returncode, 1)
                lines = sorted(result.stderr.decode().splitlines())
                self.assertEqual(len(lines), 2, lines)
                self.assertIn("folder", lines[0])
                self.assertIn("Is a directory", lines[0])
                self.assertIn("missing", lines[1])
                for name in names:
                    self.assertEqual(read(self.path(name)), jis, name)
        self.assertEqual(run("convert", "--to-sjis", "--in-place", *[self.path(n) for n in names]).returncode, 0)
        self.assertEqual(read(self.path(names[0])), "漢字とカナ、ASCII text.\r\nガ\r\n".encode("shift_jis"))
        self.assertFalse([n for n in os.listdir(self.dir.name) if n.endswith(".tmp")], "a file left beside")

    def test_a_closed_pipe_ends_the_conversion(self):
        # Output read a little and then closed: the program ends at once, by
        # SIGPIPE as other tools do, or with one line where SIGPIPE is ignored.
        big = self.path("big")
        with open(big, "wb") as f:
            f.write(SJIS * 400000)
        for ignore in (False, True):
            for threads in ("1", "4"):
                with self.subTest(sigpipe_ignored=ignore, threads=threads):
                    program = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", threads, big, "-"],
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                               preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                                               if ignore else None)
                    program.stdout.read(1000)
                    program.stdout.close()
                    status = program.wait(timeout=30)
                    errors = program.stderr.read().decode()
                    program.stderr.close()
                    if ignore:
                        self.assertEqual(status, 1)
                        self.assertEqual(len(errors.splitlines()), 1, errors)
                        self.assertIn("Broken pipe", errors)
                    else:
                        self.assertEqual(status, -signal.SIGPIPE)

    def test_an_interrupt_ends_the_conversion_and_leaves_the_file(self):
        # Standard input that never ends keeps the conversion waiting; Ctrl-C
        # (SIGINT) must end it.
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                reader, writer = os.pipe()
                program = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", threads, "-", self.path("out")],
                                           stdin=reader, stderr=subprocess.DEVNULL)
                os.close(reader)
                os.write(writer, SJIS * 10)
                time.sleep(0.2)
                program.send_signal(signal.SIGINT)
                self.assertEqual(program.wait(timeout=30), -signal.SIGINT)
                os.close(writer)
        # In place, an interrupt leaves the file as it was and nothing beside
        # it; one that comes too late finds the file converted.
        big = self.path("big")
        for threads in ("1", "4"):
            with self.subTest(threads=threads, in_place=True):
                with open(big, "wb") as f:
                    f.write(SJIS * 1500000)
                program = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", threads, "--in-place", big],
                                           stderr=subprocess.DEVNULL)
                time.sleep(0.03)
                program.send_signal(signal.SIGINT)
                status = program.wait(timeout=30)
                self.assertIn(status, (-signal.SIGINT, 0))
                self.assertEqual(read(big)[:len(SJIS)] == SJIS, status != 0)
                self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith(".slateload")])

    def test_user_defined_characters_become_the_geta_mark_with_one_warning(self):
        # Five characters of the user-defined area, spread over blocks of 1 MiB:
        # one line with the sum, whatever the number of threads, and exit 0.
        geta = "〓".encode("iso2022_jp")
        line = b"x" * 999 + b"\r\n"
        text = (line * 700 + b"\xf0\x40" + line) * 4 + b"\xf9\xfc\r\n"
        with open(self.path("user"), "wb") as f:
            f.write(text)
        for threads in ("1", "3"):
            with self.subTest(threads=threads):
                result = run("convert", "--to-jis", "-T", threads, self.path("user"), "-")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout.count(geta), 5)
                self.assertIn("5 characters", self.assertOneLineNaming(result, "user", "geta", "warning"))
        self.assertEqual(run("convert", "--to-jis", self.path("sjis"), "-").stderr, b"")

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--to-jis", result.stdout)
        self.assertIn(b"--in-place", result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^slateload \d+\.\d+\.\d+\n$")
        self.assertEqual(run("-V").stdout, result.stdout)
        self.assertEqual(run("-V", "convert", "--bogus").stdout, result.stdout)

    def test_options_combine_and_take_values_as_getopt_long_does(self):
        # Every spelling converts as the plain one does: the JIS text of
        # Python's codec (the katakana widened); the later of -q and -v
        # decides whether a summary line follows.
        expected = "漢字とカナ、ASCII text.\r\nガ\r\n".encode("iso2022_jp")
        source = self.path("sjis")
        for options, verbose in ((["-qv"], True), (["-vq"], False), (["-T4"], False), (["-T", "4"], False),
                                 (["--threads=4"], False), (["--threads", "4"], False), (["-qT4"], False),
                                 (["-vT", "4"], True), (["-qvT1"], True), (["-v", "--threads=0", "-q"], False)):
            with self.subTest(options=options):
                result = run("convert", "--to-jis", *options, source, "-")
                self.assertEqual((result.returncode, result.stdout), (0, expected))
                self.assertEqual(len(result.stderr.splitlines()), 1 if verbose else 0, result.stderr)
        # Operands and options mix; after "--" every argument is an operand,
        # one that starts with a dash too.
        dash = self.path("-T")
        with open(dash, "wb") as f:
            f.write(SJIS)
        os.chdir(self.dir.name)
        try:
            for args in (["convert", source, "--to-jis", "-"], ["convert", "--to-jis", "--", "-T", "-"],
                         ["convert", "-T1", "--to-jis", "--", "-T", "-"]):
                with self.subTest(args=args):
                    result = run(*args)
                    self.assertEqual((result.returncode, result.stdout), (0, expected), result.stderr)
        finally:
            os.chdir("/")
        # --backup[=SUFFIX] takes its value after '=' only: the next word is an operand.
        self.assertEqual(run("convert", "--to-jis", "--backup", source, "-").returncode, 2)

    def test_a_misused_option_exits_2_naming_it(self):
        source = self.path("sjis")
        cases = [(["--bogus"], "no option '--bogus'"), (["convert", "--to-jis", "--bogus", source, "-"], "'--bogus'"),
                 (["-q", "convert"], "it is an option of convert"),
                 (["convert", "--to-jis", "-qx", source, "-"], "'-x' (in '-qx')"),
                 (["convert", "--to-jis", "--prog", source, "-"], "did you mean --progress?"),
                 (["convert", "--to-jis", "--in-place=yes", source], "--in-place takes no value"),
                 (["convert", "--to-jis", "--quiet=", source, "-"], "--quiet takes no value"),
                 (["convert", "--to-jis", "-T"], "-T needs a value"),
                 (["convert", "--to-jis", "--backup=.orig", source, "-"], "--backup"),
                 (["--generate", "fish"], "--generate takes one of complete-bash, complete-zsh, options, not 'fish'"),
                 (["--generate"], "--generate needs a value")]
        for args, said in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(said, result.stderr.decode().splitlines()[0])
                self.assertIn(b"usage:", result.stderr)
        self.assertEqual(read(source), SJIS)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
