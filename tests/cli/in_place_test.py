#!/usr/bin/env python3
"""Conversion in place, around the conversion itself: a file named more than
once, the owner, group, mode, ACL and extended attributes the new file takes
over (and no ACL from the folder's default), the set-id bits when the owner
cannot be kept, signals (handled: the new file removed; ignored at start:
ignored still), backups, and races: a name that comes to hold another file
while its file converts (a symbolic link retargeted, a file saved over a
hard link, TARGET retargeted at SOURCE) is never replaced.

    in_place_test.py SLATELOAD [REFUSE_XATTR_LIBRARY]

The library, preloaded, makes fsetxattr refuse the names in REFUSED_XATTRS,
as a file system that cannot hold them would, and linkat refuse every link
with REFUSE_LINKS; without it those cases skip.
"""
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
REFUSE_XATTR = None

TEXT = "スレートの漢字とカナ、ASCII text.\r\n"
JIS = TEXT.encode("iso2022_jp")
SJIS = TEXT.encode("shift_jis")
# A cap_net_raw+ep file capability (struct vfs_cap_data, revision 2).
CAPABILITY = struct.pack("<IIIII", 0x02000001, 1 << 13, 0, 0, 0)
UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def run(*args, env=None, prefix=()):
    return subprocess.run([*prefix, PROGRAM, *args], capture_output=True, timeout=60, env=env)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def attributes(path):
    return {name: os.getxattr(path, name, follow_symlinks=False) for name in os.listxattr(path)}


def set_capability(path):
    """Gives path a file capability; False where this root may not (a
    container without CAP_SETFCAP)."""
    try:
        os.setxattr(path, "security.capability", CAPABILITY)
        return True
    except OSError:
        return False


def readable_as_nobody(path):
    return subprocess.run([*UNPRIVILEGED, "cat", path], capture_output=True).returncode == 0


def lines_of(result):
    return result.stderr.decode().splitlines()


def left_beside(folder):
    return [n for n in os.listdir(folder) if n.startswith(".slateload-")]


class InPlace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.dir.name, name)

    def tearDown(self):
        self.dir.cleanup()

    def test_a_file_named_more_than_once_is_converted_once(self):
        # The same name, another spelling, a symbolic and a hard link: one
        # conversion on every thread count, one line for each later name, and
        # the hard link still a name of the (converted) file.
        a, b = self.path("a.jis"), self.path("b.jis")
        for threads in ("1", "2", "4"):
            with self.subTest(threads=threads):
                for name in os.listdir(self.dir.name):
                    os.unlink(self.path(name))
                write(a, JIS)
                write(b, JIS)
                os.symlink("a.jis", self.path("l.jis"))
                os.link(a, self.path("h.jis"))
                later = [self.path("l.jis"), a, self.path("h.jis"), self.dir.name + "/./a.jis"]
                result = run("convert", "--to-sjis", "-T", threads, "--in-place", a, *later[:2], b, *later[2:])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(a), SJIS)
                self.assertEqual(read(b), SJIS)
                self.assertTrue(os.path.islink(self.path("l.jis")))
                self.assertTrue(os.path.samefile(a, self.path("h.jis")), "the hard link was broken")
                lines = lines_of(result)
                self.assertEqual(len(lines), len(later), lines)
                for name, line in zip(later, lines):
                    self.assertIn(f"'{name}'", line)
                    self.assertIn("converted once", line)
                self.assertEqual(left_beside(self.dir.name), [])

    def test_mode_acl_and_extended_attributes_are_kept(self):
        # An ACL that gives the owning group less than its mask, a user
        # attribute and a file capability (root may set one): all kept, byte
        # for byte, and the group gains nothing.
        if shutil.which("setfacl") is None:
            self.skipTest("no setfacl (Debian: acl)")
        path = self.path("acl.sjis")
        write(path, SJIS, 0o664)
        acl = subprocess.run(["setfacl", "-m", "u:nobody:rw-,g::r--,m::rw-", path], capture_output=True)
        if acl.returncode != 0:
            self.skipTest(f"no ACLs on this file system: {acl.stderr.decode().strip()}")
        os.setxattr(path, "user.note", "メモ".encode())
        if os.geteuid() == 0:
            set_capability(path)
        before = attributes(path)
        listing = subprocess.run(["getfacl", "-n", path], capture_output=True).stdout
        mode = os.stat(path).st_mode
        result = run("convert", "--to-jis", "--in-place", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(read(path), JIS)
        self.assertEqual(attributes(path), before)
        self.assertEqual(subprocess.run(["getfacl", "-n", path], capture_output=True).stdout, listing)
        self.assertEqual(os.stat(path).st_mode, mode)

    def test_attributes_that_cannot_be_kept(self):
        # A lost ACL would change who may do what: the file stays as it was.
        # Any other attribute lost is named in a warning, and the file converted.
        if REFUSE_XATTR is None:
            self.skipTest("no fault library on this platform")
        if shutil.which("setfacl") is None:
            self.skipTest("no setfacl (Debian: acl)")
        path = self.path("f.sjis")
        env = dict(os.environ, LD_PRELOAD=REFUSE_XATTR,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        for refused, status, after, words in [
                ("system.posix_acl_access", 1, SJIS, ["cannot convert", "ACL", "not supported"]),
                ("user.note", 0, JIS, ["warning", "user.note", "not supported"]),
                ("user.note,user.other", 0, JIS, ["warning", "user.note", "user.other"])]:
            with self.subTest(refused=refused):
                write(path, SJIS, 0o664)
                if subprocess.run(["setfacl", "-m", "g::r--,m::rw-", path]).returncode != 0:
                    self.skipTest("no ACLs on this file system")
                os.setxattr(path, "user.note", b"1")
                os.setxattr(path, "user.other", b"2")
                acl = os.getxattr(path, "system.posix_acl_access")
                env["REFUSED_XATTRS"] = refused
                result = run("convert", "--to-jis", "--in-place", path, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = lines_of(result)
                self.assertEqual(len(lines), 1, lines)
                for word in ["'" + path + "'", *words]:
                    self.assertIn(word, lines[0])
                self.assertEqual(read(path), after)
                self.assertEqual(os.getxattr(path, "system.posix_acl_access"), acl)
                self.assertEqual(left_beside(self.dir.name), [])

    def test_owner_group_and_set_id_bits(self):
        # Root gives the new file the original's owner and group, and keeps
        # the set-id bits. A user who cannot (here nobody, converting a file of
        # root's in a folder it may write) gets a file of its own without
        # them, and one line says so; nor can it keep a file capability.
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv")
        os.chmod(self.dir.name, 0o755)
        folder = self.path("shared")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        if run("--version", prefix=UNPRIVILEGED).returncode != 0:
            self.skipTest("the program cannot run as nobody here (a folder on its path is closed)")
        path = os.path.join(folder, "tool.sjis")
        nobody = (65534, 65534)
        for name, mode, owner, prefix, capability, kept_mode, kept_owner, words in [
                ("root keeps set-user-ID", 0o4755, (0, 0), [], True, 0o4755, (0, 0), []),
                ("root gives the file away", 0o2750, nobody, [], False, 0o2750, nobody, []),
                ("nobody cannot keep set-user-ID", 0o4755, (0, 0), UNPRIVILEGED, False, 0o755, nobody,
                 ["set-user-ID"]),
                ("nobody cannot keep both bits", 0o6775, (0, 0), UNPRIVILEGED, False, 0o775, nobody,
                 ["set-user-ID and set-group-ID"]),
                ("nobody without set-id bits", 0o644, (0, 0), UNPRIVILEGED, False, 0o644, nobody, []),
                ("nobody cannot keep a capability", 0o755, (0, 0), UNPRIVILEGED, True, 0o755, nobody,
                 ["security.capability"])]:
            with self.subTest(name):
                write(path, SJIS)
                os.chown(path, *owner)
                os.chmod(path, mode)
                if capability and not set_capability(path):
                    self.skipTest("no file capabilities here")
                result = run("convert", "--to-jis", "--in-place", path, prefix=prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(path), JIS)
                status = os.stat(path)
                self.assertEqual(stat.S_IMODE(status.st_mode), kept_mode)
                self.assertEqual((status.st_uid, status.st_gid), kept_owner)
                lines = lines_of(result)
                if not words:
                    self.assertEqual(lines, [])
                else:
                    self.assertEqual(len(lines), 1, lines)
                    for word in ["'" + path + "'", "warning", *words]:
                        self.assertIn(word, lines[0])
                if capability and not prefix:
                    self.assertEqual(os.getxattr(path, "security.capability"), CAPABILITY)
                self.assertEqual(left_beside(folder), [])

    def test_a_folder_default_acl_opens_no_replacement(self):
        # A file of mode 0640 without an ACL, in a folder whose default ACL
        # lets nobody read: the new file takes the folder's default when it
        # is made, and must lose it again.
        if os.geteuid() != 0 or shutil.which("setfacl") is None or shutil.which("setpriv") is None:
            self.skipTest("needs root, setfacl and setpriv")
        os.chmod(self.dir.name, 0o755)
        path = self.path("private.sjis")
        write(path, SJIS, 0o640)
        if subprocess.run(["setfacl", "-d", "-m", "u:nobody:r", self.dir.name], capture_output=True).returncode != 0:
            self.skipTest("no default ACLs on this file system")
        if readable_as_nobody(path):
            self.skipTest("nobody can read a 0640 file of root's here")
        result = run("convert", "--to-jis", "--in-place", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(path), JIS)
        self.assertNotIn("system.posix_acl_access", os.listxattr(path))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertFalse(readable_as_nobody(path), "nobody can read the replacement")

    def test_backup_keeps_the_original_beside_the_converted_file(self):
        # The backup is the original itself (its other names, owner and mode
        # with it), beside the file a link names; an existing one is replaced;
        # where no further name can be made, a copy with the same mode.
        os.mkdir(self.path("sub"))
        real, link, other = self.path("sub/real.sjis"), self.path("link.sjis"), self.path("other.sjis")
        os.symlink("sub/real.sjis", link)
        env = None
        if REFUSE_XATTR is not None:
            env = dict(os.environ, LD_PRELOAD=REFUSE_XATTR, REFUSE_LINKS="1",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        for name, options, named, backup, existing, environment in [
                ("default suffix", ["--backup"], real, real + "~", False, None),
                ("own suffix", ["--backup=.orig"], real, real + ".orig", False, None),
                ("an existing backup", ["--backup=.orig"], real, real + ".orig", True, None),
                ("through a link", ["--backup"], link, real + "~", False, None),
                ("a copy where links are refused", ["--backup"], real, real + "~", True, env)]:
            with self.subTest(name):
                if name.startswith("a copy") and env is None:
                    self.skipTest("no fault library on this platform")
                for folder in (self.dir.name, self.path("sub")):
                    for old in left_beside(folder) + [n for n in os.listdir(folder) if n.endswith(("~", ".orig"))]:
                        os.unlink(os.path.join(folder, old))
                write(real, SJIS, 0o640)
                write(other, JIS)
                if existing:
                    write(backup, b"an old backup")
                before = os.stat(real)
                result = run("convert", "--to-jis", *options, "--in-place", named, other, env=environment)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(real), JIS)
                self.assertEqual(read(backup), SJIS)
                self.assertTrue(os.path.islink(link))
                kept = os.stat(backup)
                self.assertEqual((stat.S_IMODE(kept.st_mode), kept.st_uid), (0o640, before.st_uid))
                self.assertEqual(kept.st_ino == before.st_ino, environment is None)
                self.assertEqual(left_beside(self.dir.name) + left_beside(self.path("sub")), [])
                self.assertFalse([n for n in os.listdir(self.dir.name) if n.startswith("link.sjis")
                                  and n != "link.sjis"], "a backup beside the link")

    def test_a_backup_that_cannot_be_made_stops_the_file(self):
        path = self.path("f.sjis")
        write(path, SJIS)
        os.mkdir(path + "~")  # a folder is in the backup's way
        result = run("convert", "--to-jis", "--backup", "--in-place", path)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = lines_of(result)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(f"'{path}'", lines[0])
        self.assertIn("backup", lines[0])
        self.assertEqual(read(path), SJIS)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["f.sjis", "f.sjis~"])
        for arguments in (["--backup", "a", "b"], ["--backup=", "--in-place", "a"], ["--backup=x/y", "--in-place", "a"]):
            with self.subTest(arguments=arguments):
                usage = run("convert", "--to-jis", *arguments)
                self.assertEqual(usage.returncode, 2, usage.stderr)
                self.assertIn(b"usage:", usage.stderr)

    def test_a_backup_name_that_is_a_file_to_convert_stops_the_run(self):
        # "a~" is both a FILE and the backup name of "a": keeping a's original
        # there would replace a file the run was given. Nothing is converted,
        # in either order, also when the name is a hard or a symbolic link.
        other = SJIS.replace(b"ASCII", b"other")
        for kind in ("file", "hard link", "symbolic link"):
            for order in ("a first", "a~ first"):
                with self.subTest(kind=kind, order=order):
                    a, backup, b = self.path("a"), self.path("a~"), self.path("b")
                    for leftover in (a, backup, b):
                        if os.path.lexists(leftover):
                            os.unlink(leftover)
                    write(a, SJIS)
                    named = backup
                    if kind == "file":
                        write(backup, other)
                    else:
                        write(b, other)
                        (os.link if kind == "hard link" else os.symlink)(b, backup)
                    files = [a, named] if order == "a first" else [named, a]
                    result = run("convert", "--to-jis", "--in-place", "--backup", "-T1", *files)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"is a FILE to convert too", result.stderr)
                    self.assertEqual((read(a), read(backup)), (SJIS, other))
                    self.assertFalse(os.path.exists(backup + "~"))

    def start_in_place(self, path, ignored=None):
        """Starts a long conversion of path in place and returns it once its
        new file exists beside path; None if it ended before that was seen."""
        def prepare():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT dumps no core
            if ignored is not None:
                signal.signal(ignored, signal.SIG_IGN)  # as nohup does
        program = subprocess.Popen([PROGRAM, "convert", "--to-jis", "-T", "1", "--in-place", path],
                                   stderr=subprocess.PIPE, preexec_fn=prepare)
        deadline = time.monotonic() + 30
        while not left_beside(os.path.dirname(path)):
            if program.poll() is not None or time.monotonic() > deadline:
                program.communicate(timeout=30)
                return None
            time.sleep(0.001)
        return program

    def big_file(self):
        big = self.path("big.sjis")
        original = SJIS * 1500000
        write(big, original)
        return big, original

    def test_a_signal_removes_the_new_file_and_keeps_the_original(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                big, original = self.big_file()
                program = self.start_in_place(big)
                if program is None:
                    self.skipTest("the conversion ended before its new file was seen")
                program.send_signal(number)
                program.communicate(timeout=30)
                # Too late, it finds the file converted; otherwise as it was.
                self.assertIn(program.returncode, (-number, 0))
                if program.returncode != 0:
                    self.assertEqual(read(big), original)
                self.assertEqual(left_beside(self.dir.name), [])

    def test_a_signal_ignored_at_start_stays_ignored(self):
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                big, original = self.big_file()
                program = self.start_in_place(big, ignored=number)
                if program is None:
                    self.skipTest("the conversion ended before its new file was seen")
                program.send_signal(number)
                _, errors = program.communicate(timeout=60)
                self.assertEqual(program.returncode, 0, errors)
                self.assertEqual(read(big)[:len(JIS)], JIS)
                self.assertEqual(left_beside(self.dir.name), [])


class Races(unittest.TestCase):
    """Another process changes what a name holds while the program converts;
    the program must only ever replace the file it read, under the name that
    still holds it. Each race runs a bounded number of times, within a time
    limit; a run either converts or ends with exit 1 and the file named."""

    RUNS = 150
    SECONDS = 30
    A = "a.txt の中身".encode("shift_jis") + b"\r\n"
    B = "b.txt の中身".encode("shift_jis") + b"\r\n"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)  # after the threads that the tests start
        os.chmod(self.dir.name, 0o755)
        self.path = lambda name: os.path.join(self.dir.name, name)

    def runs(self):
        deadline = time.monotonic() + self.SECONDS
        for attempt in range(self.RUNS):
            if time.monotonic() > deadline:
                break
            yield attempt

    def retargeting(self, link, targets):
        """Starts a thread that points the symbolic link at each target in
        turn, in one step each, until the returned event is set."""
        stop = threading.Event()

        def flip():
            turn = 0
            while not stop.is_set():
                os.symlink(targets[turn % len(targets)], link + ".new")
                os.replace(link + ".new", link)
                turn += 1

        thread = threading.Thread(target=flip)
        thread.start()
        self.addCleanup(thread.join, 30)
        self.addCleanup(stop.set)
        return stop

    def assertRefusedOrDone(self, result, named):
        if result.returncode != 0:
            self.assertEqual(result.returncode, 1, result.stderr)
            lines = lines_of(result)
            self.assertEqual(len(lines), 1, lines)
            self.assertIn(f"'{named}'", lines[0])

    def test_in_place_through_a_link_that_is_retargeted(self):
        a, b, link = self.path("a.txt"), self.path("b.txt"), self.path("link")
        b_owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.symlink("a.txt", link)
        self.retargeting(link, ["a.txt", "b.txt"])
        converted = 0
        for attempt in self.runs():
            write(a, self.A, 0o666)
            write(b, self.B, 0o600)
            os.chown(b, *b_owner)
            result = run("convert", "--to-jis", "--in-place", link)
            self.assertRefusedOrDone(result, link)
            self.assertIn(read(a), (self.A, self.A.decode("shift_jis").encode("iso2022_jp")), f"run {attempt}")
            self.assertIn(read(b), (self.B, self.B.decode("shift_jis").encode("iso2022_jp")), f"run {attempt}")
            status = os.stat(b)
            self.assertEqual((stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid), (0o600, *b_owner))
            converted += result.returncode == 0
        self.assertEqual(left_beside(self.dir.name), [])
        self.assertGreater(converted, 0, "no run converted")

    def test_a_target_retargeted_at_the_source(self):
        source, other, link = self.path("source.sjis"), self.path("other.jis"), self.path("link")
        write(source, self.A)
        os.symlink("other.jis", link)
        self.retargeting(link, ["other.jis", "source.sjis"])
        for attempt in self.runs():
            write(other, b"")
            result = run("convert", "--to-jis", source, link)
            self.assertRefusedOrDone(result, link)
            self.assertEqual(read(source), self.A, f"run {attempt}: the source was written")
        self.assertEqual(left_beside(self.dir.name), [])

    def test_a_file_saved_over_a_hard_link_while_it_converts(self):
        # The hard link named too would be made a name of the converted file
        # again; a file saved under its name meanwhile must stay.
        a, hard, saved = self.path("a.jis"), self.path("hard.jis"), self.path("saved")
        new = "保存した新しい文\r\n"
        text = self.A.decode("shift_jis").encode("iso2022_jp") * 100000
        for attempt in self.runs():
            write(a, text)
            if os.path.exists(hard):
                os.unlink(hard)
            os.link(a, hard)
            write(saved, new.encode("iso2022_jp"))
            program = subprocess.Popen([PROGRAM, "convert", "--to-sjis", "--in-place", a, hard],
                                       stderr=subprocess.PIPE)
            time.sleep((attempt % 10) / 1000)
            os.replace(saved, hard)  # an editor's save: a new file takes the name
            _, errors = program.communicate(timeout=60)
            self.assertIn(program.returncode, (0, 1), errors)
            # As saved, or converted too when it was saved before the program looked.
            self.assertIn(read(hard), (new.encode("iso2022_jp"), new.encode("shift_jis")),
                          f"run {attempt}: the saved file was replaced")
        self.assertEqual(left_beside(self.dir.name), [])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and sys.argv[1].endswith(".so"):
        REFUSE_XATTR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
