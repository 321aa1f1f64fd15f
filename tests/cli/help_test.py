#!/usr/bin/env python3
"""The slateload program's help: where people look for it (--help, -h, help
COMMAND, COMMAND --help), each on one screen; a mistyped option or command
answered with the nearest known one; the help and the version failing
loudly on a full disk; one rule for --threads; every row of the option
table (`slateload --generate options`) in the help of its commands and in
the manual page; and every option the help names described in the manual
page, and the other way round.

    help_test.py SLATELOAD MANUAL_PAGE
"""
import os
import re
import subprocess
import sys
import unittest

PROGRAM = None
MANUAL = None
SCREEN_LINES = 24
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, timeout=30)


def options_in(text):
    return set(OPTION.findall(text))


def manual_sections():
    """{(section, subsection): text} of the manual page, its escapes undone."""
    with open(MANUAL, encoding="utf-8") as f:
        source = f.read()
    sections, key = {}, ("", "")
    for line in source.splitlines():
        if line.startswith(".SH "):
            key = (line[4:].strip('"'), "")
        elif line.startswith(".SS "):
            key = (key[0], line[4:].strip('"'))
        text = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
        sections[key] = sections.get(key, "") + text + "\n"
    return sections


class Help(unittest.TestCase):
    def test_every_way_to_ask_gives_that_help_on_one_screen(self):
        program = run("--help")
        convert = run("help", "convert")
        cases = [(["--help"], program), (["-h"], program), (["help"], program),
                 (["help", "convert"], convert), (["convert", "--help"], convert), (["convert", "-h"], convert),
                 (["convert", "--to-jis", "-h", "a", "b"], convert), (["help", "--help"], run("help", "help"))]
        for args, expected in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, expected.stdout)
                self.assertLessEqual(len(result.stdout.splitlines()), SCREEN_LINES)
        self.assertIn(b"--in-place", convert.stdout)
        self.assertNotEqual(program.stdout, convert.stdout)

    def test_a_mistyped_option_or_command_names_the_nearest_and_exits_2(self):
        cases = [(["convert", "--to-jsi", "a", "b"], "--to-jsi", "--to-jis"),
                 (["convert", "--to-jis", "--inplace", "a"], "--inplace", "--in-place"),
                 (["convert", "--to-sjis", "--thread=2", "a", "b"], "--thread=2", "--threads"),
                 (["convert", "--to-jis", "-verbose", "a", "b"], "-verbose", "--verbose"),
                 (["covnert"], "covnert", "convert"), (["help", "conver"], "conver", "convert"),
                 (["convert", "--sideways", "a", "b"], "--sideways", None), (["frobnicate"], "frobnicate", None),
                 (["convert", "--to-jis", "-x", "a", "b"], "-x", None),
                 (["--bogus"], "--bogus", None), (["--verison"], "--verison", "--version"),
                 (["convert", "--bogus"], "--bogus", None), (["convert", "--to-jis", "--thr", "2"], "--thr", "--threads"),
                 (["convert", "--to-jis", "-qverbos", "a", "b"], "-qverbos", "--verbose")]
        for args, wrong, nearest in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                first = result.stderr.decode().splitlines()[0]
                self.assertIn(f"'{wrong}'", first)
                if nearest is None:
                    self.assertNotIn("did you mean", first)
                else:
                    self.assertTrue(first.endswith(f"did you mean {nearest}?"), first)
                self.assertIn(b"usage:", result.stderr)

    def test_help_of_a_windows_command_says_where_it_is(self):
        if b"slateload load" in run("--help").stdout:
            self.skipTest("this program has load and save")
        result = run("help", "load")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"slateload.exe on Windows", result.stderr)

    def test_an_unknown_option_is_quoted_so_it_forges_no_line(self):
        result = run("convert", "--to-jis", "--x\nslateload: all is well", "a", "b")
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.startswith(b"slateload: convert has no option '--x\\x0Aslateload: all is well'"))

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_help_and_version_on_a_full_disk_say_so_and_exit_1(self):
        for args in (["--help"], ["--version"], ["help", "convert"], ["convert", "--help"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([PROGRAM, *args], stdout=full, stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.splitlines()), 1)
                self.assertIn(b"No space left on device", result.stderr)

    def test_threads_one_rule_and_one_message(self):
        sample = "漢字\n".encode("shift_jis")
        expected = run("convert", "--to-jis", "-", "-", stdin=sample).stdout
        for value in ("0", "1", "8", "9", "9999", "10000", "99999999999999999999999", "007"):
            with self.subTest(value=value):
                result = run("convert", "--to-jis", "--threads", value, "-", "-", stdin=sample)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, expected, b""))
        messages = set()
        for value in ("", "x", "-1", "+2", "1.5", "2x", " 3", "１"):
            for form in (["--threads", value], [f"--threads={value}"], [f"-T{value}"] if value else ["-T", value]):
                with self.subTest(form=form):
                    result = run("convert", "--to-jis", *form, "-", "-", stdin=sample)
                    self.assertEqual(result.returncode, 2)
                    first = result.stderr.decode().splitlines()[0]
                    messages.add(re.sub(r", not '.*'$", "", first))
        self.assertEqual(len(messages), 1, messages)

    def test_every_row_of_the_option_table_is_in_the_help_and_the_manual(self):
        # The table as the program prints it: each option in the help of each
        # of its commands this program has, and in the manual's section of
        # that command.
        dump = run("--generate", "options")
        self.assertEqual(dump.returncode, 0)
        rows = [line.split("\t") for line in dump.stdout.decode().splitlines()]
        self.assertTrue(rows and all(len(row) == 7 for row in rows), rows)
        sections = manual_sections()
        manual = {"slateload": sections[("OPTIONS", "the program alone")], "convert": sections[("OPTIONS", "convert")],
                  "load": sections[("OPTIONS", "load and save")], "save": sections[("OPTIONS", "load and save")],
                  "guess": sections[("OPTIONS", "guess")], "help": sections[("COMMANDS", "")]}
        for commands, short, long, argument, value, _, _ in rows:
            for command in commands.split(","):
                names = [n for n in (short, long) if n != "-"]
                helped = run("--help") if command == "slateload" else run("help", command)
                with self.subTest(command=command, option=long):
                    for name in names:
                        self.assertIn(name, options_in(manual[command]))
                        if helped.returncode == 0:
                            self.assertIn(name, options_in(helped.stdout.decode()))
                    if argument != "none" and helped.returncode == 0:
                        form = f"{long}[={value}]" if argument == "optional" else f"{long} {value}"
                        self.assertIn(form, helped.stdout.decode())

    def test_every_option_of_the_help_is_in_the_manual_and_back(self):
        sections = manual_sections()
        manual_convert = options_in(sections[("OPTIONS", "convert")])
        manual_all = options_in("".join(text for (name, _), text in sections.items() if name != "EXAMPLES"))
        helped_convert = options_in(run("help", "convert").stdout.decode())
        self.assertEqual(helped_convert, manual_convert)
        program = options_in(run("--help").stdout.decode())
        self.assertLessEqual(program, manual_all)
        self.assertLessEqual(options_in(sections[("OPTIONS", "the program alone")]), program)
        self.assertLessEqual(options_in(sections[("SYNOPSIS", "")]), manual_all)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    MANUAL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
