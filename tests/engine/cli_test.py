#!/usr/bin/env python3
"""The slateload program's command line: exit codes, messages, stdin and stdout,
a target that is the source, conversion in place."""
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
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
        for source, target, stdin in [("-", "-", SJIS), (self.path("sjis"), "-", b""), ("-", self.path("out"), SJIS)]:
            with self.subTest(source=source, target=target):
                result = run("convert", "--to-jis", source, target, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                output = result.stdout if target == "-" else read(target)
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

    def test_bad_command_lines_exit_2_with_usage(self):
        for args in [[], ["convert"], ["convert", "--to-jis", "a"], ["convert", "--sideways", "a", "b"],
                     ["convert", "--to-jis", "a", "b", "c"], ["convert", "--to-jis", "--to-sjis", "a", "b"],
                     ["convert", "--in-place", "a"], ["convert", "--to-jis", "--in-place"],
                     ["convert", "--to-jis", "--in-place", "a", "b"], ["convert", "--to-jis", "--in-place", "-"],
                     ["frobnicate"]]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage:", result.stderr)

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"--to-jis", result.stdout)
        self.assertIn(b"--in-place", result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^slateload \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
