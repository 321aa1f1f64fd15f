#!/usr/bin/env python3
"""The shell completion of slateload. The bash one driven as bash drives it: the file is
sourced, `complete -p` shows it registered, and the completion function runs
over COMP_WORDS and COMP_CWORD, its COMPREPLY read back. The options it
offers are those `slateload help convert` names, the kernel names those of
convert/kernel_list.h, and file names come back as they are, never expanded
or run. The zsh one is read by zsh itself (a syntax check, and its
#compdef line), with the same kernel names.

    completion_test.py COMPLETION_FILE SLATELOAD KERNEL_LIST
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

COMPLETION = PROGRAM = KERNEL_LIST = None

DRIVER = r'''
source "$1"; shift
complete -p slateload
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
_slateload
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(*words, cwd=None):
    """The registration line, and the replies to completing the last word."""
    result = subprocess.run(["bash", "--norc", "-c", DRIVER, "driver", COMPLETION, *words], capture_output=True,
                            text=True, cwd=cwd, timeout=30)
    lines = result.stdout.split("\n")
    return lines[0], sorted(line for line in lines[1:] if line)


@unittest.skipUnless(shutil.which("bash"), "no bash")
class BashCompletion(unittest.TestCase):
    def test_registered_for_the_program(self):
        registration, _ = complete("slateload", "")
        self.assertEqual(registration, "complete -F _slateload slateload")

    def test_commands_options_and_thread_counts(self):
        helped = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)",
                                subprocess.run([PROGRAM, "help", "convert"], capture_output=True, text=True).stdout))
        cases = [(["slateload", ""], ["--help", "--version", "-h", "convert", "help"]),
                 (["slateload", "con"], ["convert"]), (["slateload", "help", ""], ["convert", "help"]),
                 (["slateload", "convert", "--to-"], ["--to-jis", "--to-sjis"]),
                 (["slateload", "convert", "--to-jis", "--threads", ""], [str(n) for n in range(9)]),
                 (["slateload", "convert", "-T", "1"], ["1"]),
                 (["/usr/local/bin/slateload", "convert", "--in"], ["--in-place"])]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words)[1], sorted(expected))
        offered = set(complete("slateload", "convert", "-")[1]) - {"--"}
        self.assertEqual(offered, helped)

    def test_kernel_names_from_the_kernel_list(self):
        with open(KERNEL_LIST) as f:
            kernels = re.findall(r"^SLATELOAD_KERNEL\((\w+),", f.read(), re.M)
        self.assertIn("portable", kernels)
        for words in (["SLATELOAD_KERNEL=", "slateload", "convert"], ["LC_ALL=C", "SLATELOAD_KERNEL=", "slateload"]):
            with self.subTest(words=words):
                words = words[:words.index("SLATELOAD_KERNEL=") + 1]
                self.assertEqual(complete(*words)[1], sorted(f"SLATELOAD_KERNEL={k}" for k in kernels))
        self.assertEqual(complete("SLATELOAD_KERNEL=po")[1], ["SLATELOAD_KERNEL=portable"])

    def test_file_names_as_they_are(self):
        with tempfile.TemporaryDirectory() as folder:
            names = ["a b.sjis", "*", "$(touch pwned)", "`touch pwned2`", "x;touch pwned3", "-dash.txt"]
            for name in names:
                open(os.path.join(folder, name), "w").close()
            os.mkdir(os.path.join(folder, "sub"))
            _, offered = complete("slateload", "convert", "--to-jis", "", cwd=folder)
            self.assertEqual(offered, sorted(names + ["sub"]))
            _, offered = complete("slateload", "convert", "--to-jis", "--", "-", cwd=folder)
            self.assertEqual(offered, ["-dash.txt"])
            _, offered = complete("slateload", "convert", "--to-jis", "a", cwd=folder)
            self.assertEqual(offered, ["a b.sjis"])
            self.assertEqual(sorted(os.listdir(folder)), sorted(names + ["sub"]))


@unittest.skipUnless(shutil.which("zsh"), "no zsh")
class ZshCompletion(unittest.TestCase):
    def test_zsh_reads_it_and_it_names_the_kernels(self):
        zsh_file = os.path.join(os.path.dirname(COMPLETION), "_slateload")
        checked = subprocess.run(["zsh", "-n", zsh_file], capture_output=True, text=True, timeout=30)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))
        with open(zsh_file) as f:
            text = f.read()
        self.assertTrue(text.startswith("#compdef slateload -value-,SLATELOAD_KERNEL,-default-\n"))
        with open(KERNEL_LIST) as f:
            kernels = re.findall(r"^SLATELOAD_KERNEL\((\w+),", f.read(), re.M)
        self.assertIn(f"kernels=({' '.join(kernels)})", text)


if __name__ == "__main__":
    COMPLETION, PROGRAM, KERNEL_LIST = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
