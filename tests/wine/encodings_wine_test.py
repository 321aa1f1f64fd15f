#!/usr/bin/env python3
"""slateload.exe convert --from/--to under Wine: a TARGET replaced, made
new, kept on bad input, and files converted in place, where Windows refuses
to rename onto a file still open.

    encodings_wine_test.py WINE WINESERVER SLATELOAD_EXE WORKDIR
"""
import pathlib
import subprocess
import sys
import unittest

WINE, WINESERVER, EXE, WORKDIR = sys.argv[1:5]
del sys.argv[1:5]
WORKDIR = pathlib.Path(WORKDIR)
TEXT = "日本 ｶﾞ ①\r\n"


def setUpModule():
    # The server's first program starts Wine's services, which hold its streams open: it gets none.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run([WINESERVER, "-p10"], timeout=60, **quiet)
    subprocess.run([WINE, EXE, "--version"], timeout=60, **quiet)


def convert(*arguments):
    return subprocess.run([WINE, EXE, "convert", *arguments], cwd=WORKDIR, capture_output=True, timeout=60)


class Targets(unittest.TestCase):
    def setUp(self):
        for path in WORKDIR.iterdir():
            path.unlink()
        (WORKDIR / "in.txt").write_bytes(TEXT.encode("utf-8"))

    def test_replaced_made_and_kept(self):
        (WORKDIR / "old.txt").write_bytes(b"old")
        for target in ("old.txt", "new.txt"):
            with self.subTest(target=target):
                result = convert("--from", "utf-8", "--to", "cp932", "in.txt", target)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual(TEXT.encode("cp932"), (WORKDIR / target).read_bytes())
        (WORKDIR / "bad.txt").write_bytes("café".encode("utf-8"))
        result = convert("--from", "utf-8", "--to", "sjis", "bad.txt", "old.txt")
        self.assertEqual(1, result.returncode)
        self.assertIn(b"bad.txt:1:4:", result.stderr)
        self.assertEqual(TEXT.encode("cp932"), (WORKDIR / "old.txt").read_bytes())
        self.assertEqual(["bad.txt", "in.txt", "new.txt", "old.txt"], sorted(p.name for p in WORKDIR.iterdir()))

    def test_in_place(self):
        result = convert("--from", "utf-8", "--to", "euc-jp", "--in-place", "in.txt")
        self.assertEqual(0, result.returncode, result.stderr)
        # EUC-JP as Windows code page 51932 writes it: ① in NEC's row 13 (AD A1).
        self.assertEqual(b"\xc6\xfc\xcb\xdc \x8e\xb6\x8e\xde \xad\xa1\r\n", (WORKDIR / "in.txt").read_bytes())
        self.assertEqual(["in.txt"], [p.name for p in WORKDIR.iterdir()])


if __name__ == "__main__":
    unittest.main()
