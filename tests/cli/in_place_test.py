#!/usr/bin/env python3
"""Conversion in place, around the conversion itself: a file named more than
once, the owner, group, mode, ACL and extended attributes the new file takes
over, the set-id bits when the owner cannot be kept, and signals (handled:
the new file removed; ignored at start: ignored still).

    in_place_test.py SLATELOAD [REFUSE_XATTR_LIBRARY]

The library, preloaded, makes fsetxattr refuse the names in REFUSED_XATTRS,
as a file system that cannot hold them would; without it those cases skip.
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


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and sys.argv[1].endswith(".so"):
        REFUSE_XATTR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
