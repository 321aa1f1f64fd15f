#!/usr/bin/env python3
"""The claims of the README, docs/ and the manual page that a program can
check, against what they describe:

- the kernel names listed for SLATELOAD_KERNEL, against the registry
  (convert/kernel_list.h);
- the mode and error constants of every declaration we ship (the VBA module,
  the C# class) or show (the code blocks and the table of docs/), against
  include/slateload.h;
- the version in package names, find_package and the version file's range,
  against the project's;
- every option of the program's help and of each command's help, read from
  the program as it is now, in the manual page and in that command's section
  of the program's guide (docs/cli.md), and back;
- every relative link leading to a file that exists.

    docs_test.py SOURCE_TREE VERSION PROGRAM...
    docs_test.py --options-only SOURCE_TREE VERSION PROGRAM...

PROGRAM... is the command that runs slateload (for slateload.exe: wine and
the program). --options-only checks the options alone: the Windows program,
whose help also has load and save.
"""
import glob
import os
import re
import subprocess
import sys
import unittest

ROOT = VERSION = None
PROGRAM = []
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def pages():
    """{path: text} of the README and every page of docs/."""
    paths = ["README.md"] + sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return {path: read(path) for path in paths}


def code_blocks(text):
    """[(language, code)] of a Markdown page's fenced blocks."""
    return re.findall(r"^ *```(\w*)\n(.*?)^ *```", text, re.M | re.S)


def paragraphs(text):
    return re.split(r"\n\s*\n", text)


def manual():
    """The manual page's source, its font escapes and \\- undone."""
    return re.sub(r"\\f[BIRP]", "", read("cli/slateload.1")).replace("\\-", "-")


def manual_section(name):
    match = re.search(rf"^\.SH \"?{re.escape(name)}\"?\n(.*?)(?=^\.SH |\Z)", manual(), re.M | re.S)
    return match.group(1) if match else ""


def run(*args):
    result = subprocess.run([*PROGRAM, *args], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


# ------------------------------------------------------------ the registry


def registry():
    return re.findall(r"^SLATELOAD_KERNEL\((\w+),", read("convert/kernel_list.h"), re.M)


class Kernels(unittest.TestCase):
    def test_the_manual_lists_every_kernel_of_the_registry(self):
        entry = manual_section("ENVIRONMENT").split(".B SLATELOAD_KERNEL", 1)
        self.assertEqual(len(entry), 2, "the manual page has no SLATELOAD_KERNEL entry")
        entry = re.split(r"^\.(?:TP|SH)", entry[1], flags=re.M)[0]
        # The choices: a run of ".BR name ," lines that ends with ".BR name ."
        lists = re.findall(r"((?:^\.BR \w+ ,\n)+^\.BR \w+ \.)", entry, re.M)
        self.assertTrue(lists, "the SLATELOAD_KERNEL entry lists no kernels")
        for listed in lists:
            self.assertEqual(re.findall(r"^\.BR (\w+)", listed, re.M), registry())

    def test_the_docs_list_every_kernel_of_the_registry(self):
        kernels, found = set(registry()), []
        for path, text in pages().items():
            for paragraph in paragraphs(text):
                if "SLATELOAD_KERNEL" not in paragraph:
                    continue
                for listed in re.findall(r"\(((?:`\w+`,\s*)+`\w+`)\)", paragraph):
                    names = re.findall(r"`(\w+)`", listed)
                    if kernels & set(names):
                        found.append(path)
                        with self.subTest(page=path, names=names):
                            self.assertEqual(sorted(names), sorted(kernels))
        self.assertIn("docs/cli.md", found, "the program's guide lists no kernels for SLATELOAD_KERNEL")


# ------------------------------------------------------------ the constants


def header_constants():
    return {name: int(value, 0) for name, value in
            re.findall(r"^#define (SLATELOAD_(?:ERROR|MODE)_\w+) (0x[0-9A-Fa-f]+|\d+)u?\b", read("include/slateload.h"),
                       re.M)}


def camel_to_header(name):
    """The C# class's names: ErrorNotADiskFile is SLATELOAD_ERROR_NOT_A_DISK_FILE, SjisToJis the mode."""
    words = "_".join(w.upper() for w in re.findall(r"[A-Z][a-z0-9]*", name))
    return f"SLATELOAD_{words}" if words.startswith("ERROR_") else f"SLATELOAD_MODE_{words}"


def defined_constants(code):
    """{header name: value} of the constants a declaration defines: #define,
    VBA's Const, Python's and JavaScript's assignments, the C# class's names."""
    found = {}
    for name, value in re.findall(r"\b(SLATELOAD_(?:ERROR|MODE)_\w+)\b(?:\s+As\s+Long)?[ \t]*[=:]?[ \t]*"
                                  r"(0x[0-9A-Fa-f]+|&H[0-9A-Fa-f]+|\d+)\b", code):
        found[name] = int(value.replace("&H", "0x"), 0)
    for name, value in re.findall(r"\b(Error[A-Z]\w*|SjisToJis|JisToSjis)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\b", code):
        found[camel_to_header(name)] = int(value, 0)
    return found


class Constants(unittest.TestCase):
    def setUp(self):
        self.header = header_constants()
        self.errors = {n for n in self.header if n.startswith("SLATELOAD_ERROR_")}
        self.assertGreaterEqual(len(self.errors), 1, "the header defines no error codes")

    def test_every_shipped_declaration_has_every_constant_of_the_header(self):
        for path in ("include/slateload.bas", "include/SlateLoad.cs"):
            with self.subTest(file=path):
                self.assertEqual(defined_constants(read(path)), self.header)

    def test_every_constant_a_page_shows_is_the_headers(self):
        shown = 0
        for path, text in pages().items():
            for number, (language, code) in enumerate(code_blocks(text)):
                defined = defined_constants(code)
                if not defined:
                    continue
                shown += 1
                with self.subTest(page=path, block=number, language=language):
                    self.assertEqual(defined, {n: self.header.get(n) for n in defined})
                    # A host that copies the block can test for every code.
                    if self.errors & set(defined):
                        self.assertEqual(self.errors - set(defined), set(), "error codes the block leaves out")
        self.assertGreater(shown, 0, "no page shows a constant")

    def test_the_references_table_of_errors_is_the_headers(self):
        rows = dict((name, int(value, 16)) for value, name in
                    re.findall(r"^\| *0x([0-9A-Fa-f]+) *\| *`(SLATELOAD_ERROR_\w+)` *\|", read("docs/dll.md"), re.M))
        self.assertEqual(rows, {n: self.header[n] for n in self.errors})

    def test_every_constant_named_is_one_of_the_header(self):
        texts = dict(pages(), **{p: read(p) for p in ("CONTRIBUTING.md", "cli/slateload.1")})
        for path, text in texts.items():
            for name in sorted(set(re.findall(r"\bSLATELOAD_(?:ERROR|MODE)_\w+", text))):
                with self.subTest(page=path, name=name):
                    self.assertIn(name, self.header)


# ------------------------------------------------------------ the version


class Version(unittest.TestCase):
    def test_the_docs_give_the_projects_version(self):
        minor = ".".join(VERSION.split(".")[:2])
        patterns = [  # (what, pattern, the version it must be)
            ("a zip", r"slateload-(\d+\.\d+\.\d+)-win(?:32|64)\.zip", VERSION),
            ("a Debian package", r"slateload_(\d+\.\d+\.\d+)-\d+_\w+\.deb", VERSION),
            ("the program's version", r"`slateload (\d+\.\d+\.\d+)`", VERSION),
            ("find_package", r"find_package\(slateload (\d+\.\d+)", minor),
            ("the version file's range", r"\b(\d+\.\d+)\.x\b", minor),
        ]
        seen = set()
        for path, text in dict(pages(), **{"CONTRIBUTING.md": read("CONTRIBUTING.md")}).items():
            for what, pattern, wanted in patterns:
                for found in re.findall(pattern, text):
                    seen.add(what)
                    with self.subTest(page=path, what=what):
                        self.assertEqual(found, wanted)
        self.assertTrue({"a zip", "a Debian package", "find_package"} <= seen, f"the docs name only {sorted(seen)}")
        self.assertIn("@PROJECT_VERSION@", manual().splitlines()[0], "the manual page's .TH line")


# ------------------------------------------------------------ the links


class Links(unittest.TestCase):
    def test_every_relative_link_leads_to_a_file(self):
        for path, text in pages().items():
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue
                with self.subTest(page=path, link=target):
                    resolved = os.path.join(ROOT, os.path.dirname(path), target.split("#")[0])
                    self.assertTrue(os.path.exists(resolved))


# ------------------------------------------------------------ the options


def help_options(text):
    """The options of a command's help: the left column of its options: section."""
    section = re.search(r"^options:\n(.*?)(?=^\S|\Z)", text, re.M | re.S)
    if section is None:
        return set()
    found = set()
    for line in section.group(1).splitlines():
        column = re.match(r"^\s+(-.*?)(?:\s{2,}|$)", line)
        if column:
            found |= set(OPTION.findall(column.group(1)))
    return found


def help_commands(text):
    section = re.search(r"^commands:\n(.*?)(?=^\S|\Z)", text, re.M | re.S)
    return re.findall(r"^  (\w+)\s", section.group(1), re.M) if section else []


def guide_section(command):
    """The text of the program's guide under the first ## heading that names the command."""
    guide = read("docs/cli.md")
    for match in re.finditer(r"^## ([^\n]*)\n(.*?)(?=^## |\Z)", guide, re.M | re.S):
        if re.search(rf"(?<![\w-]){re.escape(command)}(?![\w-])", match.group(1).replace("`", "")):
            return match.group(2)
    return None


class Options(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program_help = run("--help")
        cls.commands = help_commands(cls.program_help)

    def test_the_help_names_its_commands(self):
        self.assertIn("convert", self.commands)

    def test_every_option_of_the_programs_help_is_in_the_manual_and_the_guide(self):
        manual_text = manual().replace(manual_section("EXAMPLES"), "")
        guide = read("docs/cli.md")
        for option in sorted(set(OPTION.findall(self.program_help))):
            with self.subTest(option=option):
                self.assertIn(option, set(OPTION.findall(manual_text)), "not in the manual page")
                self.assertIn(option, set(OPTION.findall(guide)), "not in docs/cli.md")

    def test_every_option_of_each_command_is_in_its_section_and_back(self):
        commands_section = manual_section("COMMANDS")
        manual_options = set(OPTION.findall(manual_section("OPTIONS")))
        for command in self.commands:
            helped = help_options(run("help", command))
            with self.subTest(command=command):
                self.assertTrue(helped, f"help {command} lists no options")
                self.assertTrue(re.search(rf"(?m)^\.BI? \"?{command}\b", commands_section),
                                "not in the manual's COMMANDS")
                self.assertEqual(helped - manual_options, set(), "options missing from the manual's OPTIONS")
                section = guide_section(command)
                self.assertIsNotNone(section, f"docs/cli.md has no ## section for {command}")
                self.assertEqual(helped - set(OPTION.findall(section)), set(),
                                 f"options missing from the {command} section of docs/cli.md")
                # A section per option: each ### heading's options are the command's.
                headed = set(OPTION.findall("\n".join(re.findall(r"^### (.*)", section, re.M))))
                self.assertEqual(headed - helped, set(), f"the {command} section has options its help lacks")


if __name__ == "__main__":
    options_only = sys.argv[1:2] == ["--options-only"]
    if options_only:
        sys.argv.pop(1)
    ROOT, VERSION, PROGRAM = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    del sys.argv[1:]
    if options_only:
        suite = unittest.TestLoader().loadTestsFromTestCase(Options)
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
    unittest.main(verbosity=2)
