#!/usr/bin/env python3
"""slateload.exe load and save under Wine, against Python's codecs.

    cli_wine_test.py WINE WINESERVER SLATELOAD_EXE SAMPLES WORKDIR

Runs the Windows program on the real (Wine) clipboard: a JIS text loaded
with --to-sjis and saved back with --to-jis, the delete flag, exit status 1
with one line on standard error for a failed transfer, 2 with the usage for
a bad command line. The Wine environment (WINEPREFIX, WINEDEBUG) comes from
CTest.
"""
import pathlib
import subprocess
import sys
import unittest

WINE, WINESERVER, EXE, SAMPLES, WORKDIR = sys.argv[1:6]
del sys.argv[1:6]
SAMPLES = pathlib.Path(SAMPLES)
WORKDIR = pathlib.Path(WORKDIR)


def setUpModule():
    # Wine's clipboard lives in its server, which exits three seconds after its
    # last program: keep it running between the commands, or the text would
    # vanish with it. The first program also starts Wine's own services, which
    # keep its standard streams open as long as the server runs, so it gets
    # none: otherwise reading a command's output would wait for the server.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run([WINESERVER, "-w"], timeout=60)
    subprocess.run([WINESERVER, "-p10"], timeout=60, **quiet)
    subprocess.run([WINE, EXE, "--version"], timeout=60, **quiet)


def slateload(*arguments):
    return subprocess.run([WINE, EXE, *arguments], cwd=WORKDIR, capture_output=True, timeout=60)


def sample(name):
    return (SAMPLES / name).read_bytes()


class TransferCommands(unittest.TestCase):
    def setUp(self):
        WORKDIR.mkdir(parents=True, exist_ok=True)
        for old in WORKDIR.iterdir():
            old.unlink()

    def assertRan(self, run):
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        self.assertEqual(run.stderr, b"")

    def test_jis_through_the_clipboard_and_back(self):
        (WORKDIR / "sample.jis").write_bytes(sample("jis_lines.txt"))
        self.assertRan(slateload("load", "--to-sjis", "sample.jis"))
        self.assertRan(slateload("save", "clipboard.sjis"))
        self.assertEqual((WORKDIR / "clipboard.sjis").read_bytes(), sample("sjis_text.txt"))
        self.assertRan(slateload("save", "--to-jis", "back.jis"))
        self.assertEqual((WORKDIR / "back.jis").read_bytes(), sample("jis_text.txt"))
        self.assertEqual(sorted(p.name for p in WORKDIR.iterdir()), ["back.jis", "clipboard.sjis", "sample.jis"])

    def test_shift_jis_loaded_as_jis(self):
        (WORKDIR / "sample.sjis").write_bytes(sample("sjis_lines.txt"))
        self.assertRan(slateload("load", "--delete", "--to-jis", "sample.sjis"))
        self.assertFalse((WORKDIR / "sample.sjis").exists())
        self.assertRan(slateload("save", "--delete", "gone.jis"))
        self.assertFalse((WORKDIR / "gone.jis").exists())
        self.assertRan(slateload("save", "clipboard.jis"))
        self.assertEqual((WORKDIR / "clipboard.jis").read_bytes(), sample("jis_text.txt"))

    def test_failed_transfer(self):
        for arguments in (["load", "missing.txt"], ["load", "--to-sjis", "missing.txt"],
                          ["save", "no-such-folder/out.txt"]):
            with self.subTest(arguments=arguments):
                run = slateload(*arguments)
                self.assertEqual(run.returncode, 1)
                lines = run.stderr.decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("slateload: ") and arguments[-1] in lines[0], lines)

    def test_bad_command_line(self):
        (WORKDIR / "present.txt").write_bytes(b"abc")
        for arguments in (["load"], ["save"], ["load", "--to-jis", "--to-sjis", "present.txt"],
                          ["save", "--bogus", "present.txt"], ["load", "present.txt", "other.txt"]):
            with self.subTest(arguments=arguments):
                run = slateload(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertIn(b"usage: slateload load|save", run.stderr)
        self.assertEqual((WORKDIR / "present.txt").read_bytes(), b"abc")

    def test_help_names_the_commands(self):
        run = slateload("--help")
        self.assertEqual(run.returncode, 0)
        for line in (b"slateload load [--to-jis|--to-sjis] [--delete] FILE",
                     b"slateload save [--to-jis|--to-sjis] [--delete] FILE"):
            self.assertIn(line, run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
