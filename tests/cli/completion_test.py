#!/usr/bin/env python3
"""The shell completion of slateload, which the program prints from its
option table (`slateload --generate complete-bash`, `complete-zsh`) and the
build installs. The bash one driven as bash drives it: the file is sourced,
`complete -p` shows it registered, and the completion function runs over
COMP_WORDS and COMP_CWORD as bash splits them (--threads=4 is three words),
its COMPREPLY read back. Every option of the table's rows is offered for
its command, and every value list completes after the option (--threads 4,
--threads=4, -T 4, -qT 4); the kernel names are those of
convert/kernel_list.h, and file names come back as they are, never
expanded or run. The zsh one: installed under a prefix, zsh finds it from
its own fpath moved onto that prefix, and in a terminal (tmux) it offers
the options and their values.

    completion_test.py COMPLETION_FILE SLATELOAD KERNEL_LIST CMAKE BUILD
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

COMPLETION = PROGRAM = KERNEL_LIST = CMAKE = BUILD = None
LIMIT = 30  # seconds any wait may take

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
                            text=True, cwd=cwd, timeout=LIMIT)
    lines = result.stdout.split("\n")
    return lines[0], sorted(line for line in lines[1:] if line)


def table():
    """The program's option table: one dict a row."""
    dump = subprocess.run([PROGRAM, "--generate", "options"], capture_output=True, text=True, check=True,
                          timeout=LIMIT).stdout
    keys = ("commands", "short", "long", "argument", "value", "values", "help")
    return [dict(zip(keys, line.split("\t"))) for line in dump.splitlines()]


def commands():
    """The commands this program has (load and save only on Windows)."""
    return [c for c in ("convert", "guess", "load", "save", "help")
            if subprocess.run([PROGRAM, "help", c], capture_output=True, timeout=LIMIT).returncode == 0]


def kernels():
    with open(KERNEL_LIST) as f:
        return re.findall(r"^SLATELOAD_KERNEL\((\w+),", f.read(), re.M)


@unittest.skipUnless(shutil.which("bash"), "no bash")
class BashCompletion(unittest.TestCase):
    def test_registered_for_the_program(self):
        registration, _ = complete("slateload", "")
        self.assertEqual(registration, "complete -F _slateload slateload")

    def test_commands_options_and_thread_counts(self):
        alone = [name for row in table() if row["commands"] == "slateload"
                 for name in (row["long"], row["short"]) if name != "-"]
        counts = [str(n) for n in range(9)]
        cases = [(["slateload", ""], alone + commands()),
                 (["slateload", "con"], ["convert"]), (["slateload", "help", ""], commands()),
                 (["slateload", "help", "convert", ""], []),
                 (["slateload", "convert", "--to-"], ["--to-jis", "--to-sjis"]),
                 (["slateload", "convert", "--to-jis", "--threads", ""], counts),
                 (["slateload", "convert", "-T", "1"], ["1"]),
                 (["slateload", "convert", "-qT", ""], counts),
                 (["slateload", "convert", "--threads", "=", ""], counts),
                 (["slateload", "convert", "--threads", "="], counts),
                 (["slateload", "convert", "--threads", "=", "4"], ["4"]),
                 (["slateload", "convert", "--threads=4"], ["--threads=4"]),
                 (["slateload", "convert", "--backup", "="], []),
                 (["slateload", "--generate", "complete-"], ["complete-bash", "complete-zsh"]),
                 (["slateload", "-V", "--generate", "=", "o"], ["options"]),
                 (["/usr/local/bin/slateload", "convert", "--in"], ["--in-place"])]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(complete(*words)[1], sorted(expected))

    def test_every_row_of_the_table_completes(self):
        # Each command offers its rows' options, and each value list follows
        # its option in every form: --NAME VALUE, --NAME=VALUE, -X VALUE.
        rows = table()
        for command in ["slateload"] + commands():
            before = ["slateload"] if command == "slateload" else ["slateload", command]
            mine = [row for row in rows if command in row["commands"].split(",")]
            with self.subTest(command=command):
                offered = set(complete(*before, "-")[1]) - {"--"}
                self.assertEqual(offered, {n for row in mine for n in (row["long"], row["short"]) if n != "-"})
            for row in mine:
                if ":" not in row["values"]:
                    continue
                values = sorted(row["values"].split(":", 1)[1].split())
                forms = [[row["long"], "="]]
                if row["argument"] == "required":
                    forms.append([row["long"], ""])
                    if row["short"] != "-":
                        forms.append([row["short"], ""])
                for form in forms:
                    with self.subTest(command=command, form=form):
                        self.assertEqual(complete(*before, *form)[1], values)
        # A value is no operand: the file names follow it.
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "a.txt"), "w").close()
            self.assertEqual(complete("slateload", "convert", "-T", "4", "", cwd=folder)[1], ["a.txt"])
            self.assertEqual(complete("slateload", "convert", "--threads", "=", "4", "", cwd=folder)[1], ["a.txt"])

    def test_kernel_names_from_the_kernel_list(self):
        self.assertIn("portable", kernels())
        for words in (["SLATELOAD_KERNEL=", "slateload", "convert"], ["LC_ALL=C", "SLATELOAD_KERNEL=", "slateload"]):
            with self.subTest(words=words):
                words = words[:words.index("SLATELOAD_KERNEL=") + 1]
                self.assertEqual(complete(*words)[1], sorted(f"SLATELOAD_KERNEL={k}" for k in kernels()))
        self.assertEqual(complete("SLATELOAD_KERNEL=po")[1], ["SLATELOAD_KERNEL=portable"])

    def test_encoding_names_from_the_encoding_list(self):
        # --to offers the engine's encodings, --from auto too, and the
        # mappings and line ends their words.
        with open(os.path.join(os.path.dirname(KERNEL_LIST), "encodings", "encoding_list.h")) as f:
            names = re.findall(r'^SLATELOAD_ENCODING\(\w+, "([^"]+)"', f.read(), re.M)
        self.assertIn("euc-jp", names)
        for words, expected in ((["--to", ""], names), (["--from", "="], names + ["auto"]), (["--from", "a"], ["auto"]),
                                (["--mapping", ""], ["jis", "windows"]), (["--line-ends", "="], ["crlf", "keep", "lf"])):
            with self.subTest(words=words):
                self.assertEqual(complete("slateload", "convert", *words)[1], sorted(expected))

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


def zsh_fpath(prefix):
    """zsh's own fpath, every folder under /usr moved to the prefix, and its
    function folders kept (compinit and _arguments come from there)."""
    own = subprocess.run(["zsh", "-f", "-c", "print -rl -- $fpath"], capture_output=True, text=True,
                         timeout=LIMIT).stdout.split()
    return [prefix + d[len("/usr"):] for d in own if d.startswith("/usr/")] + [d for d in own if "/functions" in d]


@unittest.skipUnless(shutil.which("zsh"), "no zsh")
class ZshCompletion(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.prefix = os.path.join(self.dir.name, "prefix")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix], check=True, capture_output=True,
                       timeout=LIMIT * 4)
        self.init = (f"fpath=({' '.join(map(shlex.quote, zsh_fpath(self.prefix)))}); "
                     "autoload -Uz compinit && compinit -u -D")

    def tearDown(self):
        self.dir.cleanup()

    def test_zsh_reads_it_and_it_names_the_kernels(self):
        zsh_file = os.path.join(os.path.dirname(COMPLETION), "_slateload")
        checked = subprocess.run(["zsh", "-n", zsh_file], capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))
        with open(zsh_file) as f:
            text = f.read()
        self.assertTrue(text.startswith("#compdef slateload -value-,SLATELOAD_KERNEL,-default-\n"))
        self.assertIn(f"kernels=({' '.join(kernels())})", text)
        # A spec for every name of every row of this program's commands.
        present = ["slateload"] + commands()
        for row in table():
            if not set(row["commands"].split(",")) & set(present):
                continue
            for name in (row["long"], row["short"]):
                if name != "-":
                    with self.subTest(option=name):
                        self.assertRegex(text, r"\)" + re.escape(name) + r"(=-?|\+)?\[")

    def test_found_from_the_fpath_of_the_prefix(self):
        found = subprocess.run(["zsh", "-f", "-c", self.init + "; print -r -- $_comps[slateload]"],
                               capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(found.stdout, "_slateload\n", found.stderr)
        installed = os.path.join(self.prefix, "share", "zsh", "vendor-completions", "_slateload")
        with open(installed) as f, open(os.path.join(os.path.dirname(COMPLETION), "_slateload")) as built:
            self.assertEqual(f.read(), built.read())

    @unittest.skipUnless(shutil.which("tmux"), "no tmux")
    def test_options_and_values_in_a_terminal(self):
        env = dict(os.environ, TMUX_TMPDIR=self.dir.name, TERM="xterm")
        env.pop("TMUX", None)
        tmux = ["tmux", "-L", "slateload-zsh", "-f", "/dev/null"]
        rc = os.path.join(self.dir.name, "rc.zsh")
        with open(rc, "w") as f:
            f.write(self.init + "\nPS1='> '\n")
        subprocess.run(tmux + ["new-session", "-d", "-x", "150", "-y", "40", "zsh -f"], env=env, check=True,
                       timeout=LIMIT)
        try:
            def screen():
                return subprocess.run(tmux + ["capture-pane", "-p"], env=env, capture_output=True, text=True,
                                      timeout=LIMIT).stdout

            def wait_for(found):
                deadline = time.monotonic() + LIMIT
                while time.monotonic() < deadline and not found(screen()):
                    time.sleep(0.1)

            # zsh reads what is typed once its prompt shows; the rc's prompt says it ran.
            wait_for(lambda text: text.strip())
            subprocess.run(tmux + ["send-keys", f"source {shlex.quote(rc)}", "Enter"], env=env, check=True,
                           timeout=LIMIT)
            wait_for(lambda text: re.search(r"^>", text, re.M))

            # The table's rows for convert, and the thread counts in both forms.
            names = [row["long"] for row in table() if "convert" in row["commands"].split(",")]
            cases = [("slateload convert -", names), ("slateload convert --threads=", [" ".join(map(str, range(9)))]),
                     ("slateload convert -T ", [" ".join(map(str, range(9)))]), ("slateload ", commands())]
            for typed, expected in cases:
                with self.subTest(typed=typed):
                    subprocess.run(tmux + ["send-keys", "C-c"], env=env, check=True, timeout=LIMIT)
                    subprocess.run(tmux + ["send-keys", "clear", "Enter"], env=env, check=True, timeout=LIMIT)
                    wait_for(lambda text: text.strip() == ">")
                    subprocess.run(tmux + ["send-keys", typed, "Tab"], env=env, check=True, timeout=LIMIT)
                    wait_for(lambda text: all(e in re.sub(r" {2,}", " ", text) for e in expected))
                    shown = re.sub(r" {2,}", " ", screen())
                    for e in expected:
                        self.assertIn(e, shown)
        finally:
            subprocess.run(tmux + ["kill-server"], env=env, capture_output=True, timeout=LIMIT)


if __name__ == "__main__":
    COMPLETION, PROGRAM, KERNEL_LIST, CMAKE, BUILD = (os.path.abspath(a) if i < 3 else a
                                                      for i, a in enumerate(sys.argv[1:6]))
    del sys.argv[1:6]
    unittest.main()
