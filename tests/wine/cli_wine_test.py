#!/usr/bin/env python3
"""slateload.exe load and save under Wine, against Python's codecs.

    cli_wine_test.py WINE WINESERVER SLATELOAD_EXE SAMPLES WORKDIR

Runs the Windows program on the real (Wine) clipboard: a JIS text loaded
with --to-sjis and saved back with --to-jis, the delete flag, Japanese file
names (which reach the DLL's wide exports whatever the ANSI code page), exit
status 1 with one line on standard error for a failed transfer, 2 with the
usage for a bad command line; and convert on Windows: Japanese names, a
target that is the source, --in-place (a file named twice converted once, a
symbolic link made on the Linux side followed and kept, a read-only file
refused and hidden and system attributes kept, only the file that was read
replaced while a link is retargeted, Ctrl-C removing the new file, and
erasing the progress line on a console under tmux). The Wine environment
(WINEPREFIX, WINEDEBUG) comes from CTest.
"""
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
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


def windows_process(argument):
    """The Unix process id of the slateload.exe of this prefix whose command
    line holds `argument`, or None."""
    prefix = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            arguments = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")
            environment = pathlib.Path(f"/proc/{entry}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if arguments[0].endswith(b"slateload.exe") and argument.encode() in arguments and prefix in environment:
            return int(entry)
    return None


class TransferCommands(unittest.TestCase):
    def setUp(self):
        WORKDIR.mkdir(parents=True, exist_ok=True)
        for old in WORKDIR.iterdir():
            if old.is_dir() and not old.is_symlink():
                shutil.rmtree(old)
            else:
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

    def test_japanese_file_names(self):
        # The names need the wide command line and the wide exports: code page
        # 1252 or 936 cannot spell them, and 932 spells them in other bytes.
        (WORKDIR / "メモ.jis").write_bytes(sample("jis_lines.txt"))
        self.assertRan(slateload("load", "--to-sjis", "メモ.jis"))
        self.assertRan(slateload("save", "写し.sjis"))
        self.assertEqual((WORKDIR / "写し.sjis").read_bytes(), sample("sjis_text.txt"))
        self.assertRan(slateload("save", "--to-jis", "戻し.jis"))
        self.assertEqual((WORKDIR / "戻し.jis").read_bytes(), sample("jis_text.txt"))
        self.assertRan(slateload("load", "--delete", "写し.sjis"))
        self.assertEqual(sorted(p.name for p in WORKDIR.iterdir()), sorted(["メモ.jis", "戻し.jis"]))
        run = slateload("load", "無い.jis")
        self.assertEqual(run.returncode, 1)
        lines = run.stderr.decode().splitlines()  # names come out as UTF-8 off a console
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("'無い.jis'", lines[0])

    def test_convert_with_japanese_names_onto_itself_and_in_place(self):
        source = WORKDIR / "メモ.sjis"
        source.write_bytes(sample("sjis_lines.txt"))
        self.assertRan(slateload("convert", "--to-jis", "メモ.sjis", "メモ.jis"))
        self.assertEqual((WORKDIR / "メモ.jis").read_bytes(), sample("jis_text.txt"))
        # Threads asked for: the Windows program converts as one stream, the same bytes.
        self.assertRan(slateload("convert", "--to-jis", "--threads", "4", "メモ.sjis", "メモ.jis"))
        self.assertEqual((WORKDIR / "メモ.jis").read_bytes(), sample("jis_text.txt"))
        os.link(source, WORKDIR / "別名.sjis")
        for target in ("メモ.sjis", "別名.sjis"):
            with self.subTest(target=target):
                run = slateload("convert", "--to-jis", "メモ.sjis", target)
                self.assertEqual(run.returncode, 1)
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn("'メモ.sjis'", lines[0])
                self.assertIn(f"'{target}'", lines[0])
                self.assertEqual(source.read_bytes(), sample("sjis_lines.txt"))
        (WORKDIR / "別名.sjis").unlink()
        self.assertRan(slateload("convert", "--to-jis", "--in-place", "メモ.sjis"))
        self.assertEqual(source.read_bytes(), sample("jis_text.txt"))
        self.assertRan(slateload("convert", "--to-sjis", "--in-place", "メモ.sjis"))
        self.assertEqual(source.read_bytes(), sample("sjis_text.txt"))
        # Several files in place: each converted, a missing one named on one line.
        (WORKDIR / "写し.sjis").write_bytes(sample("sjis_lines.txt"))
        run = slateload("convert", "--to-jis", "--in-place", "メモ.sjis", "無い.sjis", "写し.sjis")
        self.assertEqual(run.returncode, 1)
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("'無い.sjis'", lines[0])
        self.assertEqual(source.read_bytes(), sample("jis_text.txt"))
        self.assertEqual((WORKDIR / "写し.sjis").read_bytes(), sample("jis_text.txt"))
        self.assertRan(slateload("convert", "--to-sjis", "--in-place", "メモ.sjis"))
        (WORKDIR / "写し.sjis").unlink()
        self.assertEqual(sorted(p.name for p in WORKDIR.iterdir()), sorted(["メモ.jis", "メモ.sjis"]))

    def test_in_place_follows_a_symbolic_link_and_keeps_it(self):
        # A Unix symbolic link into another folder, made on the Linux side: the
        # file it names is converted (its new file made beside it), and the
        # link stays a link.
        (WORKDIR / "sub").mkdir()
        real, link = WORKDIR / "sub" / "real.jis", WORKDIR / "link.jis"
        real.write_bytes(sample("jis_lines.txt"))
        os.symlink("sub/real.jis", link)
        self.assertRan(slateload("convert", "--to-sjis", "--in-place", "link.jis"))
        self.assertTrue(link.is_symlink(), "the link was replaced")
        self.assertEqual(os.readlink(link), "sub/real.jis")
        self.assertEqual(real.read_bytes(), sample("sjis_text.txt"))
        self.assertEqual(sorted(p.name for p in (WORKDIR / "sub").iterdir()), ["real.jis"])
        self.assertEqual(sorted(p.name for p in WORKDIR.iterdir()), ["link.jis", "sub"])

    def test_in_place_refuses_a_read_only_file_and_keeps_hidden_and_system(self):
        # Wine shows a file without write bits as read-only, and keeps the
        # hidden and system attributes in user.DOSATTRIB.
        read_only, marked = WORKDIR / "read-only.jis", WORKDIR / "marked.jis"
        read_only.write_bytes(sample("jis_lines.txt"))
        read_only.chmod(0o444)
        marked.write_bytes(sample("jis_lines.txt"))
        try:
            os.setxattr(marked, "user.DOSATTRIB", b"0x6")  # FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
        except OSError:
            self.skipTest("no user extended attributes here")
        run = slateload("convert", "--to-sjis", "--in-place", "read-only.jis", "marked.jis")
        self.assertEqual(run.returncode, 1, run.stderr)
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("'read-only.jis'", lines[0])
        self.assertIn("read-only", lines[0])
        self.assertEqual(read_only.read_bytes(), sample("jis_lines.txt"))
        self.assertEqual(read_only.stat().st_mode & 0o777, 0o444)
        self.assertEqual(marked.read_bytes(), sample("sjis_text.txt"))
        self.assertEqual(int(os.getxattr(marked, "user.DOSATTRIB").rstrip(b"\0"), 16) & 0x6, 0x6)
        self.assertEqual(sorted(p.name for p in WORKDIR.iterdir()), ["marked.jis", "read-only.jis"])

    def retargeting(self, link, targets):
        """Points the symbolic link at each target in turn, each in one step,
        on a thread of its own, until the test ends."""
        stop = threading.Event()

        def flip():
            turn = 0
            while not stop.is_set():
                os.symlink(targets[turn % len(targets)], f"{link}.new")
                os.replace(f"{link}.new", link)
                turn += 1

        thread = threading.Thread(target=flip)
        thread.start()
        self.addCleanup(thread.join, 30)
        self.addCleanup(stop.set)

    def test_only_the_file_that_was_read_is_replaced_while_a_link_is_retargeted(self):
        # In place through the link: b.txt never gets a.txt's text. A target
        # that is the link: the source, which it comes to name, is never written.
        a, b, source = WORKDIR / "a.txt", WORKDIR / "b.txt", WORKDIR / "source.jis"
        a_text, b_text = "a.txt の中身\r\n", "b.txt の中身\r\n"
        source.write_bytes(a_text.encode("iso2022_jp"))
        os.symlink("a.txt", WORKDIR / "link")
        os.symlink("other.txt", WORKDIR / "target")
        self.retargeting(str(WORKDIR / "link"), ["a.txt", "b.txt"])
        self.retargeting(str(WORKDIR / "target"), ["other.txt", "source.jis"])
        deadline = time.monotonic() + 90
        for attempt in range(40):
            if time.monotonic() > deadline:
                break
            a.write_bytes(a_text.encode("iso2022_jp"))
            b.write_bytes(b_text.encode("iso2022_jp"))
            for arguments in (["--in-place", "link"], ["source.jis", "target"]):
                run = slateload("convert", "--to-sjis", *arguments)
                self.assertIn(run.returncode, (0, 1), run.stderr)
                self.assertEqual(source.read_bytes(), a_text.encode("iso2022_jp"), f"run {attempt}: {arguments}")
                self.assertIn(b.read_bytes(), (b_text.encode("iso2022_jp"), b_text.encode("shift_jis")),
                              f"run {attempt}: {arguments}")
        self.assertEqual([p.name for p in WORKDIR.iterdir() if p.name.startswith(".slateload-")], [])

    def test_in_place_converts_a_file_named_twice_once(self):
        # Converting JIS text again would garble it: each file is converted
        # once, however often and by whatever name (the same name, a link) it
        # is named, and each later name gets one line.
        (WORKDIR / "sub").mkdir()
        real, other = WORKDIR / "sub" / "real.jis", WORKDIR / "other.jis"
        real.write_bytes(sample("jis_lines.txt"))
        other.write_bytes(sample("jis_lines.txt"))
        os.symlink("sub/real.jis", WORKDIR / "link.jis")
        run = slateload("convert", "--to-sjis", "--in-place", "link.jis", "other.jis", "other.jis", "sub\\real.jis")
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        self.assertEqual(real.read_bytes(), sample("sjis_text.txt"))
        self.assertEqual(other.read_bytes(), sample("sjis_text.txt"))
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertIn("'other.jis'", lines[0])
        self.assertIn("'sub\\real.jis'", lines[1])
        self.assertIn("'link.jis'", lines[1])

    def test_ctrl_c_removes_the_new_file_of_a_conversion(self):
        # SIGINT to the Windows process is Ctrl-C to it under Wine. The file
        # is large enough for the conversion to be under way when it comes.
        # In place the file stays as it was; a TARGET is not made at all.
        name = f"interrupted-{os.getpid()}.sjis"
        target = WORKDIR / f"target-{os.getpid()}.jis"
        big = WORKDIR / name
        original = sample("sjis_lines.txt") * (84000000 // len(sample("sjis_lines.txt")))
        big.write_bytes(original)
        for arguments in (["--in-place", name], [name, target.name]):
            with self.subTest(arguments=arguments):
                program = subprocess.Popen([WINE, EXE, "convert", "--to-jis", *arguments], cwd=WORKDIR,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    deadline = time.monotonic() + 60
                    process = None
                    while process is None and program.poll() is None and time.monotonic() < deadline:
                        if any(p.name.startswith(".slateload-") for p in WORKDIR.iterdir()):
                            process = windows_process(name)
                        time.sleep(0.002)
                    if process is None:
                        self.skipTest("the conversion ended before it was seen under way")
                    os.kill(process, signal.SIGINT)
                    program.communicate(timeout=60)
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.communicate(timeout=60)
                self.assertEqual([p.name for p in WORKDIR.iterdir() if p.name.startswith(".slateload-")], [])
                after = big.read_bytes() if arguments[0] == "--in-place" else None
                if after is None:
                    if target.exists():  # too late: converted whole
                        self.assertEqual(target.read_bytes()[:len(sample("jis_text.txt"))], sample("jis_text.txt"))
                        self.assertEqual(program.returncode, 0)
                elif after[:100] == original[:100]:
                    self.assertEqual(after, original)  # interrupted: as it was
                else:
                    self.assertEqual(after[:len(sample("jis_text.txt"))], sample("jis_text.txt"))  # too late
        big.unlink()

    def test_in_place_backup(self):
        # The original beside the converted file, as FILE~ or FILE plus SUFFIX;
        # an existing backup replaced.
        path = WORKDIR / "メモ.jis"
        for options, backup, existing in [(["--backup"], "メモ.jis~", False),
                                          (["--backup=.orig"], "メモ.jis.orig", True)]:
            with self.subTest(options=options):
                path.write_bytes(sample("jis_lines.txt"))
                if existing:
                    (WORKDIR / backup).write_bytes(b"an old backup")
                self.assertRan(slateload("convert", "--to-sjis", *options, "--in-place", path.name))
                self.assertEqual(path.read_bytes(), sample("sjis_text.txt"))
                self.assertEqual((WORKDIR / backup).read_bytes(), sample("jis_lines.txt"))
                (WORKDIR / backup).unlink()
        self.assertEqual([p.name for p in WORKDIR.iterdir()], [path.name])

    @unittest.skipUnless(shutil.which("tmux"), "no tmux")
    @unittest.skipUnless(os.environ.get("SLATELOAD_CONSOLE_TEST"),
                         "runs in a Wine prefix of its own (wine_cli_console): closing its terminal ends the "
                         "prefix's explorer.exe, and the clipboard of the other tests with it")
    def test_ctrl_c_erases_the_progress_line_on_a_console(self):
        # On a terminal (tmux), Wine gives the program a console, where the
        # line is drawn; Ctrl-C (SIGINT to the Windows process) while it shows
        # must leave none. The feed stops short and waits, holding the run up,
        # until its reader is gone.
        target = f"erased-{os.getpid()}.sjis"
        feed = ("import select, sys\n"
                f"sys.stdout.buffer.write({('漢字とカナ' * 40 + chr(13) + chr(10)).encode('iso2022_jp')!r} * 12000)\n"
                "sys.stdout.flush()\n"
                "poll = select.poll()\n"
                "poll.register(1, 0)\n"
                "poll.poll(60000)\n")
        (WORKDIR / "feed.py").write_text(feed)
        tmux = ["tmux", "-L", f"slateload-wine-{os.getpid()}", "-f", "/dev/null"]
        environment = dict(os.environ, TMUX_TMPDIR=str(WORKDIR), TERM="xterm")
        environment.pop("TMUX", None)
        program = " ".join(shlex.quote(a) for a in (WINE, os.path.abspath(EXE), "convert", "--to-sjis", "-", target))
        command = f"{shlex.quote(sys.executable)} feed.py | {program}; sleep 600"
        subprocess.run(tmux + ["new-session", "-d", "-x", "160", "-y", "12", "-c", str(WORKDIR), command],
                       env=environment, check=True, timeout=60)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], env=environment, capture_output=True, text=True,
                                  timeout=60).stdout

        try:
            deadline = time.monotonic() + 60
            while "MB/s" not in screen() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertRegex(screen(), r"slateload: [\d.]+ [kMG]?B, [\d.]+ MB/s", "no line drawn")
            process = windows_process(target)
            self.assertIsNotNone(process)
            os.kill(process, signal.SIGINT)
            while windows_process(target) is not None and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIsNone(windows_process(target), "Ctrl-C did not end the program")
            time.sleep(0.5)
            self.assertNotIn("slateload:", screen())
        finally:
            subprocess.run(tmux + ["kill-server"], env=environment, capture_output=True, timeout=60)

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
                self.assertRegex(run.stderr, rb"usage: slateload (load|save)")
        self.assertEqual((WORKDIR / "present.txt").read_bytes(), b"abc")

    def test_help_names_the_commands(self):
        run = slateload("--help")
        self.assertEqual(run.returncode, 0)
        self.assertLessEqual(len(run.stdout.splitlines()), 24)
        # load and save share one usage line, as they share their options.
        self.assertIn(b"slateload load|save [--to-jis|--to-sjis] [--delete] FILE", run.stdout)
        for command in (b"load", b"save"):
            self.assertRegex(run.stdout, rb"\n  " + command + rb" +\S")

    def test_convert_draws_the_progress_line_when_asked_and_sums_up_with_verbose(self):
        # A pipe that stalls for 1.5 s halfway: long enough for the line, which
        # --progress draws even into a pipe, and erases at the end.
        text = "漢字とカナ、ASCII text.\r\n".encode("shift_jis") * 20000
        program = subprocess.Popen([WINE, EXE, "convert", "--to-jis", "--progress", "-v", "-", "out.jis"], cwd=WORKDIR,
                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        program.stdin.write(text[:len(text) // 2])
        program.stdin.flush()
        time.sleep(1.5)
        program.stdin.write(text[len(text) // 2:])
        program.stdin.close()
        error = program.stderr.read().decode()
        program.stderr.close()
        self.assertEqual(program.wait(timeout=60), 0, error)
        self.assertRegex(error, r"^(\rslateload: [\d.]+ [kMG]?B, [\d.]+ MB/s *)+\r +\r"
                                rf"slateload: 'standard input' to 'out.jis': {len(text)} bytes in, "
                                rf"{(WORKDIR / 'out.jis').stat().st_size} out, 0 characters replaced, ")

    def test_help_of_load_and_save_and_the_nearest_option(self):
        for command in ("load", "save"):
            with self.subTest(command=command):
                helps = [slateload("help", command), slateload(command, "--help"), slateload(command, "-h")]
                self.assertEqual({(h.returncode, h.stdout) for h in helps}, {(0, helps[0].stdout)})
                self.assertIn(b"--delete", helps[0].stdout)
                self.assertLessEqual(len(helps[0].stdout.splitlines()), 24)
                typo = slateload(command, "--delte", "present.txt")
                self.assertEqual(typo.returncode, 2)
                self.assertIn(b"did you mean --delete?", typo.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
