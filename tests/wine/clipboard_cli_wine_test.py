#!/usr/bin/env python3
"""What slateload.exe load and save say besides the result, under Wine.

    clipboard_cli_wine_test.py WINE WINESERVER SLATELOAD_EXE WORKDIR

The geta marks a --to-jis load or save wrote, counted; a file the delete
flag could not delete, a warning with exit status 0; and a failure that was
the temporary file's (a read-only file or a folder at FILE.tmp) or a
read-only FILE, named as such. Files are made read-only on the Linux side
(no write permission), which Wine shows as the read-only attribute. The Wine
environment comes from CTest.
"""
import os
import pathlib
import stat
import subprocess
import sys
import unittest

WINE, WINESERVER, EXE, WORKDIR = sys.argv[1:5]
del sys.argv[1:5]
WORKDIR = pathlib.Path(WORKDIR)

# Shift_JIS "a", two characters of the user-defined area (F040, F9FC) and 〓
# itself (81AC), which is no replacement; and a plain line.
USER_DEFINED = "a".encode("cp932") + bytes.fromhex("f0 40 f9 fc") + "〓\n".encode("cp932")
PLAIN = "テスト\n".encode("cp932")


def setUpModule():
    # As cli_wine_test.py: keep the server, and with it the clipboard, between the commands.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run([WINESERVER, "-w"], timeout=60)
    subprocess.run([WINESERVER, "-p10"], timeout=60, **quiet)
    subprocess.run([WINE, EXE, "--version"], timeout=60, **quiet)


def slateload(*arguments):
    return subprocess.run([WINE, EXE, *arguments], cwd=WORKDIR, capture_output=True, timeout=60)


def make_read_only(path):
    path.chmod(stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)


class ClipboardCommandMessages(unittest.TestCase):
    def setUp(self):
        WORKDIR.mkdir(parents=True, exist_ok=True)
        for old in WORKDIR.iterdir():
            if not old.is_symlink():
                os.chmod(old, 0o755)
            if old.is_dir() and not old.is_symlink():
                old.rmdir()
            else:
                old.unlink()

    def assertOneLine(self, run, status, *parts):
        message = run.stderr.decode("utf-8", errors="replace")
        self.assertEqual(run.returncode, status, message)
        self.assertEqual(message.count("\n"), 1, message)
        for part in parts:
            self.assertIn(part, message)

    def test_geta_marks_are_counted(self):
        (WORKDIR / "user.sjis").write_bytes(USER_DEFINED)
        # The load counts the file's user-defined characters, not the 〓 it had already.
        self.assertOneLine(slateload("load", "--to-jis", "user.sjis"), 0, "'user.sjis': 2 characters", "geta mark")
        # A mode 0 load marks the file's bytes, which a save --to-jis then converts and counts.
        run = slateload("load", "user.sjis")
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertOneLine(slateload("save", "--to-jis", "user.jis"), 0, "'user.jis': 2 characters", "geta mark")
        self.assertEqual((WORKDIR / "user.jis").read_bytes(),
                         "a〓〓〓\r\n".encode("iso2022_jp"))
        # A byte that is no text (0x80 would clear to NUL) in JIS: a --to-sjis load writes the geta mark and says so.
        (WORKDIR / "eight-bit.jis").write_bytes(b"a\x80b\r\n")
        self.assertOneLine(slateload("load", "--to-sjis", "eight-bit.jis"), 0, "'eight-bit.jis': 1 character",
                           "geta mark")
        # No replacement, no word.
        (WORKDIR / "plain.sjis").write_bytes(PLAIN)
        for arguments in (("load", "--to-jis", "plain.sjis"), ("save", "--to-jis", "plain.jis")):
            run = slateload(*arguments)
            self.assertEqual((run.returncode, run.stderr), (0, b""), arguments)

    def test_a_file_the_delete_flag_could_not_delete(self):
        path = WORKDIR / "kept.sjis"
        path.write_bytes(USER_DEFINED)
        make_read_only(path)
        self.assertOneLine(slateload("load", "--delete", "kept.sjis"), 0, "'kept.sjis' could not be deleted")
        self.assertEqual(path.read_bytes(), USER_DEFINED)
        # Characters replaced and a file not deleted: both are told.
        run = slateload("load", "--to-jis", "--delete", "kept.sjis")
        message = run.stderr.decode("utf-8", errors="replace")
        self.assertEqual(run.returncode, 0, message)
        self.assertIn("2 characters", message)
        self.assertIn("could not be deleted", message)
        self.assertTrue(path.exists())

    def test_failures_of_the_temporary_file_name_it(self):
        (WORKDIR / "text.sjis").write_bytes(PLAIN)
        run = slateload("load", "text.sjis")
        self.assertEqual(run.returncode, 0, run.stderr)
        for kind in ("read-only file", "folder"):
            temp = WORKDIR / "saved.txt.tmp"
            if kind == "folder":
                temp.mkdir()
            else:
                temp.write_bytes(b"stale")
                make_read_only(temp)
            for arguments in (("save", "saved.txt"), ("save", "--to-jis", "saved.txt")):
                self.assertOneLine(slateload(*arguments), 1, "'saved.txt.tmp'", kind)
                self.assertFalse((WORKDIR / "saved.txt").exists())
            os.chmod(temp, 0o755)
            temp.rmdir() if kind == "folder" else temp.unlink()
        (WORKDIR / "text.sjis.tmp").mkdir()
        self.assertOneLine(slateload("load", "--to-jis", "text.sjis"), 1, "'text.sjis.tmp'", "folder")
        # A symbolic link made on the Linux side, which Wine opens as its target: left alone, and named.
        (WORKDIR / "elsewhere.txt").write_bytes(b"not the call's")
        (WORKDIR / "saved.txt.tmp").symlink_to("elsewhere.txt")
        self.assertOneLine(slateload("save", "--to-jis", "saved.txt"), 1, "'saved.txt.tmp'", "in the way")
        self.assertEqual((WORKDIR / "elsewhere.txt").read_bytes(), b"not the call's")

    def test_a_read_only_target_is_not_replaced(self):
        (WORKDIR / "text.sjis").write_bytes(PLAIN)
        run = slateload("load", "text.sjis")
        self.assertEqual(run.returncode, 0, run.stderr)
        target = WORKDIR / "old.jis"
        target.write_bytes(b"old text")
        make_read_only(target)
        self.assertOneLine(slateload("save", "--to-jis", "old.jis"), 1, "read-only", "'old.jis.tmp'")
        self.assertEqual(target.read_bytes(), b"old text")
        self.assertFalse(target.stat().st_mode & stat.S_IWUSR)
        self.assertEqual((WORKDIR / "old.jis.tmp").read_bytes(), "テスト\r\n".encode("iso2022_jp"))


if __name__ == "__main__":
    unittest.main()
