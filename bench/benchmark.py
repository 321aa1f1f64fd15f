#!/usr/bin/env python3
"""Times `slateload convert` against iconv, nkf, cat and dd on Japanese text.

    bench/benchmark.py --slateload build/cli/slateload
                       [--engine build/bench/engine_throughput] [--quick]
                       [--runs N] [--size MB] [--sink file|null] [--work DIR]
                       [--plot FILE.svg|FILE.png]
                       [--windows-exe slateload.exe [--wine WINE]]
                       [--conversions all|jis|encodings] [--peers DIR]

Builds its inputs in --work (default /tmp/slateload-bench, reused while the
parameters stay the same): the Japanese pages of manpages-ja as Shift_JIS and
as JIS, each repeated to about --size MB; the first 1 MB of the same text for
the memory check; and adversarial inputs (half-width katakana alternating with
ASCII, JIS dense in escape sequences and shift codes, lines just over the
1024-byte chunk limit).

slateload runs with its default threads and with --threads 1, 2, 4 and 8;
`dd bs=1M` of the same file is the floor of a read-convert-write program (a
read and a write of every block through user space; cat copies inside the
kernel, which a converter cannot). Through pipes (`cat FILE | slateload
convert ... - -`, default threads and one) against `cat FILE | dd bs=1M`;
one thread writing to /dev/null; with --windows-exe, slateload.exe under
Wine with its default threads and with one, each timed run after an untimed
`slateload.exe --help`, so that both find the wineserver running.

Every command writes to a file in --work, on the same filesystem as its input
(--sink null sends every command to /dev/null instead). Runs are interleaved,
one round of every command after another, after a warm-up round whose outputs
are checked; each figure is the median of --runs rounds, and each ratio is the
median of the ratios taken within one round. MB is 10^6 bytes, MiB 2^20.

Between encodings (--conversions encodings or all): Shift_JIS to UTF-8,
UTF-8 to Shift_JIS, EUC-JP to UTF-8 and UTF-8 to EUC-JP, over one text in
each encoding (the corpus without the few characters whose codes differ
between the peers' mappings): `slateload convert --from X --to Y` at its
default threads and one ("not built" where this slateload has no --from),
glibc iconv (CP932 and SHIFT_JIS; EUC-JP and EUC-JP-MS), uconv, nkf,
Python's codecs (cp932 and shift_jis; euc_jp), encoding_rs through
bench/peers/encoding_rs (built offline with cargo against Debian's crates,
in --peers, by default bench/peers in the build folder of --slateload, with
a CARGO_HOME of its own; skipped, and said so, without them),
and `dd bs=1M` of the output file as the floor. Each output is compared with
the text in the target encoding; the targets are reported, never asserted.

With --engine it also times the engine alone on the corpus held in memory,
once per kernel of the engine's registry this CPU runs, the output counted and
dropped: no file system, no stdio.

Prints Markdown tables and one PASS/MISS line per target. The exit status is
0 whenever every command ran, whatever the timings (they are too noisy to
fail a build on), 1 when a command failed, 77 when a tool or the text is
missing.
"""

import argparse
import gzip
import json
import os
import platform
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plot  # noqa: E402  (the chart of --plot)

MB = 1000 * 1000
MIB = 1024 * 1024
CHUNK_LIMIT = 1024
SKIPPED = 77

TO_JIS = "Shift_JIS to JIS"
TO_SJIS = "JIS to Shift_JIS"

# Targets: the least speed-up over iconv, the most time per byte relative to
# cat and of adversarial inputs relative to the corpus, the most growth of
# peak memory from the 1 MB to the large corpus, the least speed of the
# engine in memory.
SPEEDUP_OVER_ICONV = {TO_JIS: 25.0, TO_SJIS: 8.0}
# slateload's time against dd bs=1M of the same file: default threads, one thread.
TIME_OVER_DD = {"slateload": 1.0, "slateload -T1": 2.0}
# Through pipes, against `cat FILE | dd bs=1M`; and one thread's least speed, writing to /dev/null.
PIPES_OVER_CAT_DD = 1.2
ONE_THREAD_TO_NULL_MBPS = 1800
THREAD_COUNTS = (1, 2, 4, 8)
DEFAULT_PEAK_KIB = 32 * 1024
# The engine in memory, MB/s of input, per kernel (a kernel not listed has no
# floor of its own); text with LF line ends against the same text with CR LF.
ENGINE_MBPS = {
    "avx2": {TO_JIS: 3000, TO_SJIS: 2500},
    "ssse3": {TO_JIS: 2000, TO_SJIS: 1800},
    "sse2": {TO_JIS: 2000, TO_SJIS: 1800},
    "neon": {TO_JIS: 2000, TO_SJIS: 1800},
    "portable": {TO_JIS: 1200, TO_SJIS: 1200},
}
LF_OVER_CRLF = 0.9
ADVERSARIAL_SLOWDOWN = 3.0
# Tighter for the inputs the block runner handles apart: katakana between
# ASCII (its output outgrows a slot) and text without line ends.
ADVERSARIAL_SLOWDOWN_OF = {"kana-ascii.sjis": 1.5, "no-line-ends.sjis": 1.2}
# The block runner: katakana between ASCII on the default threads against
# one thread; a 1 MB file against dd bs=1M.
KANA_THREADS_OVER_ONE = 0.75
SMALL_FILE_OVER_DD = 1.3
MEMORY_GROWTH_KIB = 1024


# ---------------------------------------------------------------- inputs

def ReadManPages(source):
    """The text of every gzipped page under `source`, in a fixed order; links
    to pages are left out, so that no page comes twice."""
    paths = []
    for root, _, names in os.walk(source):
        paths += [os.path.join(root, n) for n in names if n.endswith(".gz")]
    paths = [p for p in paths if not os.path.islink(p)]
    parts = []
    for path in sorted(paths):
        with gzip.open(path, "rb") as page:
            parts.append(page.read().decode("utf-8", "ignore"))
    # Control bytes other than TAB and LF mean something to a converter (0x1A
    # ends the input, ESC, SO and SI switch sets): the corpus is text only.
    controls = {c: None for c in list(range(0x20)) + [0x7F] if c not in (0x09, 0x0A)}
    return "".join(parts).translate(controls)


def Repeated(block, size):
    """Whole copies of `block` (which ends with a line end) to about `size` bytes."""
    return block * max(1, round(size / len(block)))


def FirstLines(text, sjisLimit):
    """The leading lines of `text` whose Shift_JIS form fits in `sjisLimit` bytes."""
    kept, length = [], 0
    for line in text.splitlines(keepends=True):
        length += len(line.encode("shift_jis", "ignore"))
        if length > sjisLimit:
            break
        kept.append(line)
    return "".join(kept)


def Corpus(text, encode, size):
    """`text` encoded and repeated to about `size` bytes, or its first lines
    when it is longer than that."""
    whole = encode(text)
    if len(whole) <= size:
        return Repeated(whole, size)
    return encode(FirstLines(text, size))


def KanaAsciiLines(rng, size):
    """Lines of 1023 bytes alternating half-width katakana and ASCII letters,
    beginning and ending with katakana: each byte gains an escape sequence or a
    cell, the most a line can grow."""
    lines = []
    for _ in range(max(1, size // CHUNK_LIMIT)):
        kana = rng.choices(range(0xA1, 0xE0), k=CHUNK_LIMIT // 2)
        letters = rng.choices(range(0x61, 0x7B), k=CHUNK_LIMIT // 2 - 1)
        line = bytearray(CHUNK_LIMIT - 1)
        line[0::2], line[1::2] = kana, letters
        lines.append(bytes(line) + b"\n")
    return b"".join(lines)


def EscapeDenseLines(rng, size):
    """JIS lines where a set switch comes every two to four bytes: escape
    sequences of every kind, SO and SI, each followed by a character or two of
    the set it selects."""
    kanji = [bytes([r, c]) for r in range(0x30, 0x4F) for c in range(0x21, 0x7F)]
    kana = [bytes([b]) for b in range(0x21, 0x60)]
    ascii_ = [bytes([b]) for b in range(0x21, 0x7F)]
    switches = [
        (b"\x1b$B", kanji), (b"\x1b$@", kanji),
        (b"\x1b(B", ascii_), (b"\x1b(J", ascii_), (b"\x1b(H", ascii_),
        (b"\x1b(I", kana), (b"\x0e", kana), (b"\x0f", ascii_),
    ]
    lines = []
    while sum(map(len, lines)) < size:
        line = bytearray()
        while len(line) < 1000:
            switch, characters = rng.choice(switches)
            line += switch
            for _ in range(rng.randint(1, 2)):
                line += rng.choice(characters)
        lines.append(bytes(line) + b"\x1b(B\n")
    return b"".join(lines)


def LongLines(text, encode, rng, size):
    """`text` re-cut into lines of 1025 to 1040 encoded bytes, so that the
    reader cuts every one of them. Each line is encoded on its own, so a JIS
    line opens and closes in ASCII."""
    flat = text.replace("\n", " ")
    lines, total, start = [], 0, 0
    while total < size:
        target = rng.randint(CHUNK_LIMIT + 1, CHUNK_LIMIT + 16)
        # The fewest characters that encode to at least `target` bytes; the
        # encoded length only grows with the characters.
        low, high = start, start + target
        while low < high:
            middle = (low + high) // 2
            if len(encode(flat[start:middle])) < target:
                low = middle + 1
            else:
                high = middle
        end = low
        line = encode(flat[start:end])
        lines.append(line + b"\n")
        total += len(line) + 1
        start = end if end < len(flat) - 4 * CHUNK_LIMIT else 0
    return b"".join(lines)


def CommonCharacters(text):
    """`text` without the characters whose code or mapping differs between
    the mappings the peers use (Python's shift_jis, cp932 and euc_jp; the
    same codes in glibc's and ICU's tables), so that every peer converts
    every character and all give the same bytes: Shift_JIS 815F, 8160, 8161,
    817C, 8191, 8192 and 81CA, and whatever one of them lacks."""
    def Common(c):
        if c.isascii():
            return True
        try:
            sjis, cp932, euc = c.encode("shift_jis"), c.encode("cp932"), c.encode("euc_jp")
        except UnicodeEncodeError:
            return False
        return sjis == cp932 and cp932.decode("cp932") == c and euc.decode("euc_jp") == c
    return text.translate({ord(c): None for c in set(text) if not Common(c)})


def BuildInputs(work, source, size, adversarialSize):
    """Writes the inputs to `work` unless the ones there were built alike;
    returns {name: path}."""
    names = ["corpus.sjis", "corpus.jis", "corpus-1mb.sjis", "corpus-1mb.jis", "corpus-quarter.sjis",
             "corpus-quarter.jis",
             "kana-ascii.sjis", "escapes.jis", "long-lines.sjis", "long-lines.jis", "no-line-ends.sjis",
             "common.sjis", "common.euc", "common.utf8"]
    paths = {n: os.path.join(work, n) for n in names}
    stamp = os.path.join(work, "inputs.json")
    wanted = {"source": source, "size": size, "adversarialSize": adversarialSize, "version": 5}
    try:
        with open(stamp) as f:
            if json.load(f) == wanted and all(os.path.exists(p) for p in paths.values()):
                return paths
    except (OSError, ValueError):
        pass

    text = ReadManPages(source)
    sjis = lambda t: t.encode("shift_jis", "ignore")
    jis = lambda t: t.encode("iso2022_jp", "ignore")
    small = FirstLines(text, MB)
    rng = random.Random(4)
    adversarialBlock = min(adversarialSize, MB)  # built once, then repeated
    common = Corpus(CommonCharacters(text), sjis, size).decode("shift_jis")
    contents = {
        "common.sjis": common.encode("shift_jis"),
        "common.euc": common.encode("euc_jp"),
        "common.utf8": common.encode("utf-8"),
        "corpus.sjis": Corpus(text, sjis, size),
        "corpus.jis": Corpus(text, jis, size),
        "corpus-1mb.sjis": sjis(small),
        "corpus-1mb.jis": jis(small),
        "corpus-quarter.sjis": Corpus(text, sjis, size // 4),
        "corpus-quarter.jis": Corpus(text, jis, size // 4),
        "kana-ascii.sjis": Repeated(KanaAsciiLines(rng, adversarialBlock), adversarialSize),
        "escapes.jis": Repeated(EscapeDenseLines(rng, adversarialBlock), adversarialSize),
        "long-lines.sjis": Repeated(LongLines(text, sjis, rng, adversarialBlock), adversarialSize),
        "long-lines.jis": Repeated(LongLines(text, jis, rng, adversarialBlock), adversarialSize),
        # The corpus with its line ends made spaces: one line, converted in chunks of the limit.
        "no-line-ends.sjis": Corpus(text, sjis, adversarialSize).replace(b"\r", b" ").replace(b"\n", b" "),
    }
    for name, data in contents.items():
        with open(paths[name], "wb") as f:
            f.write(data)
    with open(stamp, "w") as f:
        json.dump(wanted, f)
    return paths


# ---------------------------------------------------------------- running

OUT = object()  # stands for the output path in an argv


class Job:
    """One command over one input, run once per round."""

    def __init__(self, case, tool, direction, inputPath, argv, before=None):
        self.case, self.tool, self.direction = case, tool, direction
        self.before = before  # run untimed just before each timed run
        self.input = inputPath
        self.size = os.path.getsize(inputPath)
        self.argv = argv  # names the output as OUT, or writes to standard output
        self.seconds = []
        self.peakKib = None

    def Run(self, out, prefix=()):
        """Runs the command once; returns (seconds, exit status)."""
        argv = list(prefix) + [out if a is OUT else a for a in self.argv]
        if self.before:
            quiet = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
                     (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
            os.waitpid(os.posix_spawnp(self.before[0], self.before, os.environ, file_actions=quiet), 0)
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
        if "--progress" in self.argv:
            actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
        if OUT not in self.argv:
            actions.append((os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
        started = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        return time.perf_counter() - started, os.waitstatus_to_exitcode(status)

    def MeasurePeak(self, out, gnuTime, report):
        """Runs the command once under GNU time for its peak RSS in KiB. The
        child of this script cannot tell: its peak would count the pages of
        the Python process it was spawned from."""
        _, status = self.Run(out, [gnuTime, "-f", "%M", "-o", report])
        with open(report) as f:
            self.peakKib = int(f.read().split()[-1])
        return status

    def Describe(self):
        return " ".join("OUTPUT" if a is OUT else a for a in self.argv)


def Commands(slateload, direction, inputPath):
    """(tool, argv) for every tool in one direction, slateload with its
    default threads first, then each thread count."""
    flag = "--to-jis" if direction == TO_JIS else "--to-sjis"
    slateloads = [("slateload", [slateload, "convert", flag, inputPath, OUT])]
    slateloads += [(f"slateload -T{n}", [slateload, "convert", flag, "--threads", str(n), inputPath, OUT])
                   for n in THREAD_COUNTS]
    # The progress line drawn (to /dev/null), to show that it costs nothing.
    slateloads += [("slateload --progress", [slateload, "convert", flag, "--progress", inputPath, OUT])]
    if direction == TO_JIS:
        peers = [
            ("iconv", ["iconv", "-f", "SHIFT_JIS", "-t", "ISO-2022-JP", inputPath]),
            ("nkf", ["nkf", "-S", "-j", "-Lw", inputPath]),
        ]
    else:
        peers = [
            ("iconv", ["iconv", "-f", "ISO-2022-JP", "-t", "SHIFT_JIS", inputPath]),
            ("nkf", ["nkf", "-J", "-s", "-Lw", inputPath]),
        ]
    floors = [("cat", ["cat", inputPath]), ("dd", ["dd", f"if={inputPath}", "bs=1M", "status=none"])]
    # Through pipes: the input from cat, the output to standard output.
    quoted = shlex.quote(inputPath)
    pipes = [("slateload, pipes", ["sh", "-c", f"cat {quoted} | {shlex.quote(slateload)} convert {flag} - -"]),
             ("slateload -T1, pipes",
              ["sh", "-c", f"cat {quoted} | {shlex.quote(slateload)} convert {flag} --threads 1 - -"]),
             ("cat | dd", ["sh", "-c", f"cat {quoted} | dd bs=1M status=none"])]
    toNull = [("slateload -T1 to /dev/null", [slateload, "convert", flag, "--threads", "1", inputPath, os.devnull]),
              ("slateload to /dev/null", [slateload, "convert", flag, inputPath, os.devnull])]
    return slateloads + peers + floors + pipes + toNull


def WindowsCommands(wine, exe, direction, inputPath):
    """slateload.exe under Wine with its default threads and with one."""
    flag = "--to-jis" if direction == TO_JIS else "--to-sjis"
    return [("slateload.exe", [wine, exe, "convert", flag, inputPath, OUT]),
            ("slateload.exe -T1", [wine, exe, "convert", flag, "--threads", "1", inputPath, OUT])]


# The conversions between encodings: (name, from, to) in slateload's names,
# each over the same text, in the file of its source encoding.
ENCODING_CONVERSIONS = [
    ("Shift_JIS to UTF-8", "shift_jis", "utf-8"),
    ("UTF-8 to Shift_JIS", "utf-8", "shift_jis"),
    ("EUC-JP to UTF-8", "euc-jp", "utf-8"),
    ("UTF-8 to EUC-JP", "utf-8", "euc-jp"),
]
ENCODING_FILES = {"shift_jis": "common.sjis", "euc-jp": "common.euc", "utf-8": "common.utf8"}
# Each peer's names for the encodings: glibc's and Python's both mappings of
# Shift_JIS (the JIS standard's, and code page 932's), and of EUC-JP.
ICONV_NAMES = {"shift_jis": ["CP932", "SHIFT_JIS"], "euc-jp": ["EUC-JP", "EUC-JP-MS"]}
PYTHON_CODECS = {"shift_jis": ["cp932", "shift_jis"], "euc-jp": ["euc_jp"]}
UCONV_NAMES = {"shift_jis": "Shift_JIS", "euc-jp": "EUC-JP", "utf-8": "UTF-8"}
NKF_FLAGS = {"shift_jis": "s", "euc-jp": "e", "utf-8": "w"}
PYTHON_CONVERT = ("import sys; sys.stdout.buffer.write(open(sys.argv[3], 'rb').read()"
                  ".decode(sys.argv[1]).encode(sys.argv[2]))")
# Targets, reported and not asserted: slateload's default threads against
# `dd bs=1M` of the output file; its speed-up over the faster iconv to UTF-8
# and from it; at one thread, over iconv and encoding_rs both ways.
ENCODING_TIME_OVER_DD = 1.5
ENCODING_SPEEDUP_OVER_ICONV = {"to UTF-8": 6.0, "from UTF-8": 5.0}
ENCODING_ONE_THREAD_SPEEDUP = 5.0


def HasFromTo(slateload):
    """Whether this slateload converts between encodings (convert --from --to)."""
    try:
        done = subprocess.run([slateload, "help", "convert"], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return False
    return "--from" in done.stdout and "--to " in done.stdout


def PeersFolder(args, slateload):
    """Where the peers are built: --peers, else bench/peers in the build
    folder of --slateload (BUILD/cli/slateload), else peers in --work."""
    if args.peers:
        return os.path.abspath(args.peers)
    bench = os.path.join(os.path.dirname(os.path.dirname(slateload)), "bench")
    return os.path.join(bench, "peers") if os.path.isdir(bench) else os.path.join(args.work, "peers")


def BuildEncodingRsPeer(folder):
    """Builds bench/peers/encoding_rs offline against Debian's crates
    (/usr/share/cargo/registry), in `folder` with a CARGO_HOME of its own,
    and returns (program, None), or (None, why it was skipped)."""
    cargo = shutil.which("cargo")
    registry = "/usr/share/cargo/registry"
    if cargo is None:
        return None, "no cargo (Debian: cargo)"
    if not os.path.isdir(os.path.join(registry)) or not any(
            n.startswith("encoding_rs-") for n in os.listdir(registry)):
        return None, f"no encoding_rs crate in {registry} (Debian: librust-encoding-rs-dev)"
    root = os.path.join(folder, "encoding_rs")
    home = os.path.join(folder, "cargo-home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, "config.toml"), "w") as f:
        f.write(f'[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "{registry}"\n')
    # A copy of the sources, so that cargo's lock file is written there, not in the tree.
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "encoding_rs"),
                    os.path.join(root, "source"), dirs_exist_ok=True)
    target = os.path.join(root, "target")
    environment = dict(os.environ, CARGO_HOME=home)
    try:
        done = subprocess.run([cargo, "build", "--release", "--offline", "--quiet", "--target-dir", target],
                              cwd=os.path.join(root, "source"), env=environment, capture_output=True, text=True,
                              timeout=600)
    except (OSError, subprocess.SubprocessError) as failure:
        return None, f"cargo failed: {failure}"
    program = os.path.join(target, "release", "encoding-rs-peer")
    if done.returncode != 0 or not os.access(program, os.X_OK):
        return None, "cargo build failed: " + (done.stderr.strip().splitlines() or ["?"])[-1]
    return program, None


def EncodingCommands(slateload, hasFromTo, encodingRs, source, target, inputPath, outputPath):
    """(tool, argv) for one conversion between encodings: slateload at its
    default threads and one (argv None where it has no --from/--to), the
    peers, and dd of the output file, the floor."""
    rows = [("slateload", [slateload, "convert", "--from", source, "--to", target, inputPath, OUT]),
            ("slateload -T1", [slateload, "convert", "--from", source, "--to", target, "--threads", "1", inputPath,
                               OUT])]
    if not hasFromTo:
        rows = [(tool, None) for tool, _ in rows]
    # One side is UTF-8; the other has a name per peer, and a mapping or two.
    legacy = source if target == "utf-8" else target
    def Pair(name, utf8):
        return (name, utf8) if legacy == source else (utf8, name)
    for name in ICONV_NAMES[legacy]:
        fromName, toName = Pair(name, "UTF-8")
        rows.append((f"iconv {name}", ["iconv", "-f", fromName, "-t", toName, inputPath]))
    rows.append(("uconv", ["uconv", "-f", UCONV_NAMES[source], "-t", UCONV_NAMES[target], inputPath]))
    # -x keeps half-width katakana as they are, -m0 decodes no MIME.
    rows.append(("nkf", ["nkf", f"-{NKF_FLAGS[source].upper()}", f"-{NKF_FLAGS[target]}", "-x", "-m0", inputPath]))
    for codec in PYTHON_CODECS[legacy]:
        rows.append((f"python {codec}", [sys.executable, "-c", PYTHON_CONVERT, *Pair(codec, "utf-8"), inputPath]))
    if encodingRs:
        rows.append(("encoding_rs", [encodingRs, source, target, inputPath]))
    rows.append(("dd of the output", ["dd", f"if={outputPath}", "bs=1M", "status=none"]))
    return rows


def WineWarmUp(wine, exe):
    """An untimed run before each timed one under Wine. The wineserver ends a
    few seconds after its last program, and starting it again takes about a
    second, which the first of two runs in a row alone would pay."""
    return [wine, exe, "--help"]


def Median(values):
    return statistics.median(values)


def FilesEqual(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def FirstDifference(a, b):
    """None when the files hold the same bytes, else the offset of the first
    byte where they differ (the shorter one's length where one ends first)."""
    offset = 0
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return offset + next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            if not x:
                return None
            offset += len(x)


def EngineTextName(lineEnds):
    return "LF line ends" if lineEnds == "lf" else "CR LF line ends"


def EngineThroughput(engine, direction, inputPath, runs, lineEnds=None):
    """{kernel: (median seconds, input bytes)} from engine_throughput, which
    converts the file in memory `runs` times with each kernel this CPU runs;
    with lineEnds ("lf", "crlf"), after writing every line end that way."""
    mode = "1" if direction == TO_JIS else "2"
    options = [f"--line-ends={lineEnds}"] if lineEnds else []
    done = subprocess.run([engine, *options, mode, inputPath, str(runs)], capture_output=True, text=True,
                          check=True)
    kernels = {}
    for line in done.stdout.splitlines():
        name, size, _, *seconds = line.split()
        kernels[name] = (Median([float(t) for t in seconds]), int(size))
    return kernels


def PerfCounts(engine, direction, inputPath, kernel, size):
    """(instructions, branch misses) per input byte of one kernel, where
    `perf stat` counts them: the difference between 3 and 1 timed rounds, so
    reading the file and the warm-up drop out. None where perf cannot count."""
    mode = "1" if direction == TO_JIS else "2"
    counts = []
    for rounds in (1, 3):
        try:
            done = subprocess.run(["perf", "stat", "-x", ",", "-e", "instructions:u,branch-misses:u", "--",
                                   engine, mode, inputPath, str(rounds), kernel],
                                  capture_output=True, text=True, timeout=300)
        except (OSError, subprocess.TimeoutExpired):
            return None
        values = {}
        for line in done.stderr.splitlines():
            fields = line.split(",")
            if len(fields) >= 3 and fields[0].strip().isdigit():
                values[fields[2].split(":")[0]] = int(fields[0])
        if done.returncode != 0 or "instructions" not in values or "branch-misses" not in values:
            return None
        counts.append(values)
    perByte = 2 * size
    return ((counts[1]["instructions"] - counts[0]["instructions"]) / perByte,
            (counts[1]["branch-misses"] - counts[0]["branch-misses"]) / perByte)


# ---------------------------------------------------------------- report

def Mbps(job, seconds):
    return job.size / seconds / MB


def RoundRatios(numerator, denominator, scale=1.0):
    """Median over rounds of numerator / denominator time, each pair from one round."""
    return Median([scale * n / d for n, d in zip(numerator.seconds, denominator.seconds)])


def ToolVersion(argv):
    try:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        return (result.stdout or result.stderr).splitlines()[0].strip()
    except (OSError, IndexError, subprocess.SubprocessError):
        return "unknown"


def CpuModel():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def Report(args, corpus, adversarial, runner, memory, nkfSame, engine, engineCounts):
    lines = []
    say = lines.append
    say("## slateload convert against iconv, nkf, cat and dd")
    say("")
    say(f"- Machine: {CpuModel()}, nproc {os.cpu_count()}, {platform.system()} {platform.release()}")
    say(f"- Tools: {ToolVersion(['iconv', '--version'])}; {ToolVersion(['nkf', '--version'])}; "
        f"{ToolVersion(['cat', '--version'])}")
    sink = "a file in the work folder, on the same filesystem as the input" if args.sink == "file" else "/dev/null"
    say(f"- Output of every command: {sink}. Median of {args.runs} interleaved rounds after a warm-up.")
    say("- Peers: `iconv -f SHIFT_JIS -t ISO-2022-JP`, `iconv -f ISO-2022-JP -t SHIFT_JIS`, "
        "`nkf -S -j -Lw`, `nkf -J -s -Lw` (nkf widens half-width katakana by default, as slateload does, "
        "and -Lw gives the same CR LF line ends), `cat FILE`, `dd if=FILE bs=1M`. slateload with its default "
        "threads, and `slateload -TN` with `--threads N`.")
    for direction, jobs in corpus.items():
        same = nkfSame.get(direction)
        if same is not None:
            say(f"- {direction}: slateload's output is {'byte-identical to' if same else 'NOT the same as'} nkf's.")
    say("")
    say("| Direction | Input | Tool | Median s | MB/s of input | Peak RSS (KiB) | slateload speed-up | Time vs dd |")
    say("|---|---|---|---:|---:|---:|---:|---:|")
    for direction, jobs in corpus.items():
        slate, dd = jobs["slateload"], jobs["dd"]
        for tool, job in jobs.items():
            t = Median(job.seconds)
            ratio = "" if tool.startswith("slateload") else f"{RoundRatios(job, slate):.2f}x"
            say(f"| {direction} | {os.path.basename(job.input)} ({job.size / MB:.1f} MB) | {tool} | "
                f"{t:.4f} | {Mbps(job, t):.0f} | {job.peakKib} | {ratio} | {RoundRatios(job, dd):.2f}x |")
    say("")
    say("Speed-up: the peer's time divided by slateload's (default threads), per round, median (above 1: "
        "slateload is faster). Time vs dd: the command's time divided by `dd bs=1M`'s, per round, median.")
    for direction, jobs in corpus.items():
        say(f"- {direction}: the progress line drawn (`--progress`, to /dev/null) against none, per round, "
            f"median: {RoundRatios(jobs['slateload --progress'], jobs['slateload']):.3f}x the time.")
    say("")
    say("| Direction | Adversarial input | Size MB | Median s | MB/s of input | Time per byte vs corpus |")
    say("|---|---|---:|---:|---:|---:|")
    slowdowns = {}
    for job in adversarial:
        base = corpus[job.direction]["slateload"]
        slowdown = RoundRatios(job, base, base.size / job.size)
        slowdowns[job.case] = (job, slowdown)
        t = Median(job.seconds)
        say(f"| {job.direction} | {job.case} | {job.size / MB:.1f} | {t:.4f} | {Mbps(job, t):.0f} | {slowdown:.2f}x |")
    say("")
    kana = next(job for job in adversarial if job.case == "kana-ascii.sjis")
    runnerRatios = [
        ("katakana between ASCII, default threads against one thread", RoundRatios(kana, runner[("kana-ascii.sjis",
         "slateload -T1")]), KANA_THREADS_OVER_ONE),
        ("a 1 MB file against dd bs=1M", RoundRatios(runner[("corpus-1mb.sjis", "slateload")],
                                                     runner[("corpus-1mb.sjis", "dd")]), SMALL_FILE_OVER_DD),
    ]
    say("| The block runner, Shift_JIS to JIS | Time ratio, per round, median |")
    say("|---|---:|")
    for text, ratio, _ in runnerRatios:
        say(f"| {text} | {ratio:.2f}x |")
    for direction, jobs in corpus.items():
        say(f"| {direction}, corpus to /dev/null, default threads against one | "
            f"{RoundRatios(jobs['slateload to /dev/null'], jobs['slateload -T1 to /dev/null']):.2f}x |")
    say("")
    say("| Direction | Threads | Peak RSS, small file (KiB) | Peak RSS, large file (KiB) | Growth (KiB) |")
    say("|---|---|---:|---:|---:|")
    growths = {}
    for (direction, tool), (smallJob, largeJob) in memory.items():
        small, large = smallJob.peakKib, largeJob.peakKib
        growths[(direction, tool)] = (small, large)
        say(f"| {direction} | {tool} | {small} ({smallJob.size / MB:.1f} MB) | {large} ({largeJob.size / MB:.1f} MB) | "
            f"{large - small} |")
    say("")

    if engine:
        say("The engine alone, in memory (median of the rounds; MB/s of input):")
        say("")
        names = list(next(iter(engine.values())).keys())
        say("| Direction | Text | " + " | ".join(names) + " |")
        say("|---|---|" + "---:|" * len(names) + "")
        for (direction, lineEnds), kernels in engine.items():
            say(f"| {direction} | {EngineTextName(lineEnds)} | " +
                " | ".join(f"{size / t / MB:.0f}" for t, size in kernels.values()) + " |")
        say("")
        if any(counts for counts in engineCounts.values()):
            say("Instructions and branch misses per input byte (perf stat, user space):")
            say("")
            say("| Direction | Kernel | Instructions | Branch misses |")
            say("|---|---|---:|---:|")
            for (direction, name), counts in engineCounts.items():
                if counts:
                    say(f"| {direction} | {name} | {counts[0]:.2f} | {counts[1]:.4f} |")
        else:
            say("perf stat counts no instructions or branch misses here: no counts per byte.")
        say("")

    say("Targets:")
    say("")
    def Verdict(ok, text):
        say(f"- {'PASS' if ok else 'MISS'}: {text}")
    for (direction, lineEnds), kernels in engine.items():
        for name, (t, size) in kernels.items():
            least = ENGINE_MBPS.get(name, {}).get(direction)
            if least is None:
                continue
            speed = size / t / MB
            Verdict(speed >= least, f"{direction}, the engine in memory ({name}, {EngineTextName(lineEnds)}): "
                                    f"{speed:.0f} MB/s (target at least {least} MB/s)")
    for direction in (TO_JIS, TO_SJIS):
        crlf, lf = engine.get((direction, "crlf")), engine.get((direction, "lf"))
        if not crlf or not lf:
            continue
        for name in crlf:
            if name in lf:
                ratio = (lf[name][1] / lf[name][0]) / (crlf[name][1] / crlf[name][0])
                Verdict(ratio >= LF_OVER_CRLF, f"{direction}, the engine in memory ({name}): LF text at "
                                               f"{ratio:.2f}x the speed of CR LF text (target at least "
                                               f"{LF_OVER_CRLF:g}x)")
    for direction, jobs in corpus.items():
        speedup = RoundRatios(jobs["iconv"], jobs["slateload"])
        want = SPEEDUP_OVER_ICONV[direction]
        Verdict(speedup >= want, f"{direction}, corpus: {speedup:.2f}x iconv's throughput (target at least {want:g}x)")
    for direction, jobs in corpus.items():
        for tool, most in TIME_OVER_DD.items():
            overDd = RoundRatios(jobs[tool], jobs["dd"])
            Verdict(overDd <= most, f"{direction}, corpus, {tool}: {overDd:.2f}x the time of dd bs=1M "
                                    f"(target at most {most:g}x)")
    for direction, jobs in corpus.items():
        overCatDd = RoundRatios(jobs["slateload, pipes"], jobs["cat | dd"])
        Verdict(overCatDd <= PIPES_OVER_CAT_DD, f"{direction}, corpus through pipes: {overCatDd:.2f}x the time of "
                                                f"cat | dd bs=1M (target at most {PIPES_OVER_CAT_DD:g}x)")
        overOne = RoundRatios(jobs["slateload, pipes"], jobs["slateload -T1, pipes"])
        Verdict(overOne <= 1.0, f"{direction}, corpus through pipes: the default threads take {overOne:.2f}x "
                                f"the time of one thread (target: never slower)")
        toNull = jobs["slateload -T1 to /dev/null"]
        speed = Mbps(toNull, Median(toNull.seconds))
        Verdict(speed >= ONE_THREAD_TO_NULL_MBPS, f"{direction}, corpus, one thread to /dev/null: {speed:.0f} MB/s "
                                                  f"of input (target at least {ONE_THREAD_TO_NULL_MBPS} MB/s)")
        if "slateload.exe" in jobs:
            ratio = RoundRatios(jobs["slateload.exe -T1"], jobs["slateload.exe"])
            say(f"- {direction}, slateload.exe under Wine: one thread takes {ratio:.2f}x the time of the default "
                f"threads")
    for case, (job, slowdown) in slowdowns.items():
        most = ADVERSARIAL_SLOWDOWN_OF.get(case, ADVERSARIAL_SLOWDOWN)
        Verdict(slowdown <= most, f"{job.direction}, {case}: {slowdown:.2f}x the corpus's time per input byte "
                                  f"(target at most {most:g}x)")
    for text, ratio, most in runnerRatios:
        Verdict(ratio <= most, f"{TO_JIS}, {text}: {ratio:.2f}x the time (target at most {most:g}x)")
    for (direction, tool), (small, large) in growths.items():
        Verdict(abs(large - small) <= MEMORY_GROWTH_KIB,
                f"{direction}, {tool}: peak memory {small} KiB for the small file, {large} KiB for the large one "
                f"(target within {MEMORY_GROWTH_KIB} KiB)")
        if tool == "slateload":
            Verdict(large <= DEFAULT_PEAK_KIB, f"{direction}, {tool}: peak memory {large} KiB "
                                               f"(target at most {DEFAULT_PEAK_KIB} KiB)")
    return "\n".join(lines)


def EncodingReport(args, inputs, encodings, notes):
    lines = []
    say = lines.append
    say("## slateload convert --from --to against iconv, uconv, nkf, Python's codecs and encoding_rs")
    say("")
    sizes = ", ".join(f"{os.path.getsize(inputs[f]) / MB:.1f} MB as {e}" for e, f in ENCODING_FILES.items())
    say(f"- Text: the corpus without the few characters whose codes differ between the peers' mappings "
        f"(the same text in every encoding: {sizes}). Median of {args.runs} interleaved rounds after a warm-up, "
        f"in the same rounds as every other command.")
    say(f"- Tools: {ToolVersion(['iconv', '--version'])}; {ToolVersion(['uconv', '--version'])}; "
        f"{ToolVersion(['nkf', '--version'])}; Python {platform.python_version()}")
    for note in notes:
        say(f"- {note}")
    say("")
    say("| Conversion | Tool | Median s | MB/s of input | Speed vs the first iconv | Time vs dd of the output | "
        "Output |")
    say("|---|---|---:|---:|---:|---:|---|")
    for name, tools in encodings.items():
        iconv = next(job for tool, job in tools.items() if tool.startswith("iconv") and job)
        dd = tools["dd of the output"]
        for tool, job in tools.items():
            if job is None:
                say(f"| {name} | {tool} | not built | | | | |")
                continue
            t = Median(job.seconds)
            output = "" if tool.startswith("dd") else (
                "same bytes" if job.difference is None else f"differs from byte {job.difference}")
            say(f"| {name} | {tool} | {t:.4f} | {Mbps(job, t):.0f} | {RoundRatios(iconv, job):.2f}x | "
                f"{RoundRatios(job, dd):.2f}x | {output} |")
    say("")
    say("Speed vs the first iconv: that iconv's time divided by the tool's, per round, median (above 1: faster). "
        "Time vs dd: the tool's time divided by `dd bs=1M` of the output file's, per round, median (dd's MB/s are of "
        "that file). Output: the warm-up's bytes against the text in the target encoding written by Python's "
        "codecs; iconv's SHIFT_JIS reads 5C and 7E as ¥ and ‾, nkf reads 815C as U+2014, not U+2015.")
    say("")
    say("Targets (reported, not asserted):")
    say("")
    def Verdict(ok, text):
        say(f"- {'PASS' if ok else 'MISS'}: {text}")
    for name, tools in encodings.items():
        slate, one = tools.get("slateload"), tools.get("slateload -T1")
        if slate is None or one is None:
            say(f"- not measured: {name}, slateload not built")
            continue
        overDd = RoundRatios(slate, tools["dd of the output"])
        Verdict(overDd <= ENCODING_TIME_OVER_DD, f"{name}, slateload: {overDd:.2f}x the time of dd bs=1M of the "
                                                 f"output (target at most {ENCODING_TIME_OVER_DD:g}x)")
        way = "to UTF-8" if name.endswith("UTF-8") else "from UTF-8"
        iconvs = [job for tool, job in tools.items() if tool.startswith("iconv") and job]
        fastest = min(iconvs, key=lambda job: Median(job.seconds))
        speedup = RoundRatios(fastest, slate)
        want = ENCODING_SPEEDUP_OVER_ICONV[way]
        Verdict(speedup >= want, f"{name}, slateload: {speedup:.2f}x the speed of {fastest.tool}, the faster iconv "
                                 f"(target at least {want:g}x)")
        for peer in [fastest] + ([tools["encoding_rs"]] if tools.get("encoding_rs") else []):
            speedup = RoundRatios(peer, one)
            Verdict(speedup >= ENCODING_ONE_THREAD_SPEEDUP,
                    f"{name}, slateload -T1: {speedup:.2f}x the speed of {peer.tool} "
                    f"(target at least {ENCODING_ONE_THREAD_SPEEDUP:g}x)")
    return "\n".join(lines)


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    defaultProgram = os.path.join(os.path.dirname(__file__), "..", "build", "cli", "slateload")
    parser.add_argument("--slateload", default=defaultProgram,
                        help="the slateload program to time (default: build/cli/slateload)")
    parser.add_argument("--engine", help="engine_throughput, to time the engine in memory per kernel")
    parser.add_argument("--work", default="/tmp/slateload-bench", help="folder for inputs and outputs")
    parser.add_argument("--source", default="/usr/share/man/ja", help="folder of gzipped Japanese pages")
    parser.add_argument("--runs", type=int, help="timed rounds (default 7, 3 with --quick)")
    parser.add_argument("--size", type=float, help="corpus size in MB (default 80, 4 with --quick)")
    parser.add_argument("--sink", choices=["file", "null"], default="file",
                        help="where every command writes: a file beside the input, or /dev/null")
    parser.add_argument("--quick", action="store_true", help="a small smoke run")
    parser.add_argument("--plot", metavar="FILE", help="also draw the run as a chart, FILE.png or FILE.svg (plot.py)")
    parser.add_argument("--windows-exe", help="slateload.exe, to time under Wine with its default threads and one")
    parser.add_argument("--wine", default="wine", help="the Wine that runs --windows-exe")
    parser.add_argument("--peers", help="folder the peers are built in (default: bench/peers in the build folder "
                                        "of --slateload)")
    parser.add_argument("--conversions", choices=["all", "jis", "encodings"], default="all",
                        help="Shift_JIS and JIS both ways (jis), the encodings to and from UTF-8 (encodings), or both")
    args = parser.parse_args()
    args.runs = args.runs or (3 if args.quick else 7)
    args.size = args.size or (4 if args.quick else 80)
    slateload = os.path.abspath(args.slateload)

    missing = [t for t in ("iconv", "nkf", "cat", "dd") if shutil.which(t) is None]
    gnuTime = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else shutil.which("time")
    if gnuTime is None:
        missing.append("GNU time")
    if not os.access(slateload, os.X_OK):
        missing.append(slateload)
    engineProgram = os.path.abspath(args.engine) if args.engine else None
    if engineProgram and not os.access(engineProgram, os.X_OK):
        missing.append(engineProgram)
    if not os.path.isdir(args.source):
        missing.append(args.source)
    if args.plot:
        reason = plot.Available()
        if reason:
            missing.append(reason)
    if missing:
        print("benchmark: missing " + ", ".join(missing), file=sys.stderr)
        return SKIPPED

    os.makedirs(args.work, exist_ok=True)
    size = int(args.size * MB)
    inputs = BuildInputs(args.work, args.source, size, max(MB, size // 4))
    out = os.devnull if args.sink == "null" else os.path.join(args.work, "output")

    corpus, adversarial, memory = {}, [], {}
    jisPairs = ((TO_JIS, "corpus.sjis"), (TO_SJIS, "corpus.jis")) if args.conversions != "encodings" else ()
    for direction, case in jisPairs:
        commands = Commands(slateload, direction, inputs[case])
        if args.windows_exe:
            commands += WindowsCommands(args.wine, os.path.abspath(args.windows_exe), direction, inputs[case])
        windowsTools = {tool for tool, _ in WindowsCommands("", "", direction, "")} if args.windows_exe else set()
        corpus[direction] = {
            tool: Job("corpus", tool, direction, inputs[case], argv,
                      WineWarmUp(args.wine, os.path.abspath(args.windows_exe)) if tool in windowsTools else None)
            for tool, argv in commands}
    adversarialCases = (("kana-ascii.sjis", TO_JIS), ("long-lines.sjis", TO_JIS), ("no-line-ends.sjis", TO_JIS),
                        ("escapes.jis", TO_SJIS), ("long-lines.jis", TO_SJIS))
    for case, direction in adversarialCases if jisPairs else ():
        _, argv = Commands(slateload, direction, inputs[case])[0]
        adversarial.append(Job(case, "slateload", direction, inputs[case], argv))
    # The block runner's own rows: katakana between ASCII on one thread, and a 1 MB file against dd.
    runner = {}
    for (case, tool) in (("kana-ascii.sjis", "slateload -T1"), ("corpus-1mb.sjis", "slateload"),
                         ("corpus-1mb.sjis", "dd")) if jisPairs else ():
        runner[(case, tool)] = Job(case, tool, TO_JIS, inputs[case], dict(Commands(slateload, TO_JIS, inputs[case]))[tool])
    # Memory flat in the input's size, from a quarter of the corpus to all of
    # it: enough for every block buffer to be in use (a 1 MB file would not
    # keep the default threads busy, nor fill one thread's buffers).
    for direction, suffix in ((TO_JIS, "sjis"), (TO_SJIS, "jis")) if jisPairs else ():
        for tool, case in (("slateload -T1", f"corpus-quarter.{suffix}"), ("slateload", f"corpus-quarter.{suffix}")):
            argv = dict(Commands(slateload, direction, inputs[case]))[tool]
            memory[(direction, tool)] = (Job(case, tool, direction, inputs[case], argv), corpus[direction][tool])
    jobs = ([j for tools in corpus.values() for j in tools.values()] + adversarial + list(runner.values()) +
            [m[0] for m in memory.values()])

    # Between encodings: slateload's rows where it has --from/--to, each peer
    # that is installed, and encoding_rs where cargo builds it.
    encodings, encodingNotes = {}, []
    if args.conversions != "jis":
        hasFromTo = HasFromTo(slateload)
        if not hasFromTo:
            encodingNotes.append("slateload: not built (this slateload convert has no --from/--to)")
        encodingRs, skipped = BuildEncodingRsPeer(PeersFolder(args, slateload))
        encodingNotes.append(f"encoding_rs: skipped, {skipped}" if skipped else
                             "encoding_rs: bench/peers/encoding_rs, built offline with Debian's crate")
        if shutil.which("uconv") is None:
            encodingNotes.append("uconv: skipped, not installed (Debian: icu-devtools)")
        for name, source, target in ENCODING_CONVERSIONS:
            inputPath, outputPath = inputs[ENCODING_FILES[source]], inputs[ENCODING_FILES[target]]
            encodings[name] = {}
            for tool, argv in EncodingCommands(slateload, hasFromTo, encodingRs, source, target, inputPath,
                                               outputPath):
                if argv is None or shutil.which(argv[0]) is None:
                    encodings[name][tool] = None
                    continue
                # dd reads the output file: its MB/s are of that file.
                job = Job("encodings", tool, name, outputPath if tool.startswith("dd") else inputPath, argv)
                job.reference = outputPath
                encodings[name][tool] = job
                jobs.append(job)

    def Check(job, status):
        if status != 0:
            raise RuntimeError(f"{job.Describe()} failed with status {status}")

    try:
        # Warm-up: every command once, untimed, under GNU time for its peak
        # memory. slateload's corpus output is kept and compared with nkf's,
        # which should be the same bytes.
        nkfSame = {}
        for job in jobs:
            kept = args.sink == "file" and job.case == "corpus" and job.tool in ("slateload", "nkf")
            if job.case == "encodings":
                # Each peer's output against the text in the target encoding.
                warm = os.path.join(args.work, "warm-encoding")
                Check(job, job.MeasurePeak(warm, gnuTime, os.path.join(args.work, "peak")))
                job.difference = FirstDifference(warm, job.reference)
                os.remove(warm)
                continue
            Check(job, job.MeasurePeak(os.path.join(args.work, f"warm-{job.tool}") if kept else out,
                                       gnuTime, os.path.join(args.work, "peak")))
            if out != os.devnull and os.path.exists(out):
                os.remove(out)
            if kept and job.tool == "nkf":
                mine, theirs = os.path.join(args.work, "warm-slateload"), os.path.join(args.work, "warm-nkf")
                nkfSame[job.direction] = FilesEqual(mine, theirs)
                os.remove(mine)
                os.remove(theirs)

        for r in range(args.runs):
            # Each round starts one job further along, so no command always follows the same one.
            shift = r % len(jobs)
            for job in jobs[shift:] + jobs[:shift]:
                seconds, status = job.Run(out)
                Check(job, status)
                job.seconds.append(seconds)
                if out != os.devnull:
                    os.remove(out)
    except (RuntimeError, OSError) as failure:
        print(f"benchmark: {failure}", file=sys.stderr)
        return 1
    finally:
        for leftover in (os.path.join(args.work, "peak"), out):
            if leftover != os.devnull and os.path.exists(leftover):
                os.remove(leftover)

    engine = {}
    engineCounts = {}
    if engineProgram:
        try:
            for direction, jobs in corpus.items():
                # The corpus with CR LF line ends, as the engine writes them, and with LF alone.
                for lineEnds in ("crlf", "lf"):
                    engine[(direction, lineEnds)] = EngineThroughput(
                        engineProgram, direction, jobs["slateload"].input, args.runs, lineEnds)
                for name, (_, size) in engine[(direction, "crlf")].items():
                    engineCounts[(direction, name)] = PerfCounts(engineProgram, direction, jobs["slateload"].input,
                                                                 name, size)
        except (subprocess.CalledProcessError, OSError, ValueError) as failure:
            print(f"benchmark: {engineProgram} failed: {failure}", file=sys.stderr)
            return 1

    if corpus:
        print(Report(args, corpus, adversarial, runner, memory, nkfSame, engine, engineCounts))
    if encodings:
        if corpus:
            print("")
        print(EncodingReport(args, inputs, encodings, encodingNotes))
    if args.plot and corpus:
        figures = {direction: {tool: Mbps(job, Median(job.seconds)) for tool, job in jobs.items()}
                   for direction, jobs in corpus.items()}
        plot.Plot(figures, args.plot, f"slateload convert, {args.size:g} MB corpus, median of {args.runs} rounds, "
                                      f"{CpuModel()}, nproc {os.cpu_count()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
