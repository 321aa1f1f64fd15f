#!/usr/bin/env python3
"""slateload.dll and a Linux program on one clipboard: Wine under Xvfb, xclip.

    xclip_wine_test.py WINE WINESERVER XVFB XCLIP EXE SAMPLES WORKDIR CODE_PAGE

With a display, Wine bridges its clipboard to the X11 clipboard selection.
The runner starts an X server of its own on a free display (Xvfb picks it
and tells it through -displayfd), and for each test a new Wine server of the
prefix on that display, at the prefix's code page:

- text that xclip copied (UTF-8), saved with SlateSaveW in mode 1, is its
  JIS form;
- text that SlateLoadW put in mode 2 is pasted by xclip as the right UTF-8,
  while the Wine program that put it is still running.

Every step waits for what it needs (a line of output, the clipboard's text)
with a time limit; nothing is slept for. Wine's environment (WINEPREFIX and the
locale) comes from CTest; DISPLAY is set here.
"""
import os
import pathlib
import selectors
import shutil
import subprocess
import sys
import time
import unittest

WINE, WINESERVER, XVFB, XCLIP, EXE, SAMPLES, WORKDIR, CODE_PAGE = sys.argv[1:9]
del sys.argv[1:9]
EXE = os.path.abspath(EXE)
SAMPLES = pathlib.Path(SAMPLES).absolute()
WORKDIR = pathlib.Path(WORKDIR).absolute()
LIMIT = 30  # seconds for any one step
QUIET = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}

xvfb = None
environment = None


def read_line(stream, limit, what):
    """The next line of a child's output, within limit seconds."""
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    line = b""
    deadline = time.monotonic() + limit
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not selector.select(left):
            raise AssertionError(f"{what}: no line within {limit} seconds (got {line!r})")
        byte = os.read(stream.fileno(), 1)
        if not byte:
            raise AssertionError(f"{what}: the output ended (got {line!r})")
        line += byte
    return line.decode(errors="replace").strip()


def await_true(probe, what):
    """Asks probe() again and again until it gives something true, for LIMIT seconds at most."""
    deadline = time.monotonic() + LIMIT
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {LIMIT} seconds")
        time.sleep(0.05)


def paste():
    """What xclip pastes from the clipboard selection, or None when it has nothing."""
    run = subprocess.run([XCLIP, "-o", "-selection", "clipboard"], env=environment, capture_output=True,
                         timeout=LIMIT)
    return run.stdout if run.returncode == 0 and run.stdout else None


def setUpModule():
    global xvfb, environment
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
                            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as numbers:
        display = read_line(numbers, LIMIT, "Xvfb's display number")
    environment = dict(os.environ, DISPLAY=f":{display}")
    environment.pop("WAYLAND_DISPLAY", None)


def tearDownModule():
    subprocess.run([WINESERVER, "-k"], env=environment, timeout=LIMIT, **QUIET)
    if xvfb is not None:
        xvfb.terminate()
        xvfb.wait(timeout=LIMIT)


class X11Clipboard(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(WORKDIR, ignore_errors=True)
        WORKDIR.mkdir(parents=True)
        os.chdir(WORKDIR)  # the folder this runner started in is gone: its children start here
        self.children = []
        # A new server on this display, with an empty clipboard: it stays up
        # between the steps, and its first program starts Wine's own services,
        # which keep that program's standard streams as long as they run.
        subprocess.run([WINESERVER, "-k"], env=environment, timeout=LIMIT, **QUIET)
        subprocess.run([WINESERVER, "-w"], env=environment, timeout=LIMIT)
        subprocess.run([WINESERVER, "-p30"], env=environment, timeout=LIMIT, **QUIET)
        # The first program on a new server under Xvfb starts Wine's own
        # services, which now and then crash on a loaded machine before the
        # program runs (a page fault in Wine, not in ours): one more try then.
        for attempt in range(2):
            with open(WORKDIR / "codepage.out", "wb") as out:
                subprocess.run([WINE, EXE, "codepage"], cwd=WORKDIR, env=environment, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=out, timeout=120)
            if "Unhandled page fault" not in (WORKDIR / "codepage.out").read_text(errors="replace"):
                break
        self.assertEqual((WORKDIR / "codepage.out").read_text(errors="replace").strip(), CODE_PAGE,
                         "the Wine server does not run at the code page of its locale")
        (WORKDIR / "codepage.out").unlink()

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
            child.wait(timeout=LIMIT)

    def start(self, command, **options):
        child = subprocess.Popen(command, cwd=WORKDIR, env=environment, **options)
        self.children.append(child)
        return child

    def test_copied_by_xclip_saved_as_jis(self):
        copied = (SAMPLES / "xclip_copy.txt").read_bytes()
        with open(SAMPLES / "xclip_copy.txt", "rb") as text:
            # -quiet: xclip stays in the foreground, serving the selection until it is ended.
            self.start([XCLIP, "-i", "-selection", "clipboard", "-quiet"], stdin=text, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        await_true(lambda: paste() == copied, "xclip's text on the clipboard selection")
        save = subprocess.run([WINE, EXE, "x11-save", "メモ.jis"], cwd=WORKDIR, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(save.returncode, 0, save.stdout.decode(errors="replace"))
        self.assertEqual((WORKDIR / "メモ.jis").read_bytes(), (SAMPLES / "xclip_copy_jis.txt").read_bytes())
        self.assertFalse((WORKDIR / "メモ.jis.tmp").exists())

    def test_loaded_text_pasted_by_xclip(self):
        # The last test's xclip is gone once the X server has seen it go.
        await_true(lambda: paste() is None, "an empty clipboard selection to begin with")
        shutil.copyfile(SAMPLES / "jis_lines.txt", WORKDIR / "メモ.jis")
        load = self.start([WINE, EXE, "x11-load", "メモ.jis"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
        self.assertEqual(read_line(load.stdout, 120, "x11-load"), "loaded 1")
        # Wine takes the selection once it sees the new text; the program that put it is still running.
        pasted = await_true(paste, "the loaded text on the clipboard selection")
        self.assertIsNone(load.poll(), "the Wine program that put the text has ended")
        self.assertEqual(pasted, (SAMPLES / "xclip_paste.txt").read_bytes(), pasted.decode(errors="replace"))
        load.stdin.close()
        self.assertEqual(load.wait(timeout=LIMIT), 0)
        self.assertEqual((WORKDIR / "メモ.jis").read_bytes(), (SAMPLES / "jis_lines.txt").read_bytes())
        self.assertFalse((WORKDIR / "メモ.jis.tmp").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
