#!/usr/bin/env python3
"""How often `slateload guess` and `nkf --guess` name the right encoding.

    guess_accuracy.py SLATELOAD [--source DIR] [--work DIR] [--short N]
                      [--seed N] [--floor-pages PERCENT] [--floor-short PERCENT]

The Japanese pages of manpages-ja (gzipped under --source, links left out,
control bytes other than TAB and LF dropped, as the benchmark builds its
corpus) are written in each encoding with Python's codecs (cp932 for
shift_jis, euc_jp, iso2022_jp for jis, utf-8), characters a codec lacks
dropped: every page whole, and --short texts (default 2000) of 20 to 200
bytes of Shift_JIS cut from random pages at random characters, the same
texts in every encoding. A text with nothing beyond ASCII is expected as
ascii. Both programs guess every file; the tables give the share each named
right, per encoding and in all, and for the short texts by their length
(each encoding's own).

With --floor-pages and --floor-short, exits 1 when slateload's share in all,
whole pages or short texts, is below the floor. Exit 77 without nkf or the
pages.
"""
import argparse
import gzip
import os
import random
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
ENCODINGS = [("shift_jis", "cp932"), ("euc-jp", "euc_jp"), ("jis", "iso2022_jp"), ("utf-8", "utf-8")]
# nkf's names for what it guessed, in ours.
NKF_NAMES = {"ASCII": "ascii", "Shift_JIS": "shift_jis", "CP932": "shift_jis", "WINDOWS-31J": "shift_jis",
             "EUC-JP": "euc-jp", "EUCJP-MS": "euc-jp", "CP51932": "euc-jp", "ISO-2022-JP": "jis",
             "UTF-8": "utf-8"}
CONTROLS = {c: None for c in list(range(0x20)) + [0x7F] if c not in (0x09, 0x0A)}


def ReadPages(source):
    paths = []
    for root, _, names in os.walk(source):
        paths += [os.path.join(root, n) for n in names if n.endswith(".gz")]
    pages = []
    for path in sorted(p for p in paths if not os.path.islink(p)):
        with gzip.open(path, "rb") as page:
            pages.append(page.read().decode("utf-8", "ignore").translate(CONTROLS))
    return pages


def ShortTexts(pages, count, rng):
    """Pieces of the pages whose Shift_JIS form is 20 to 200 bytes long."""
    pieces = []
    while len(pieces) < count:
        page = rng.choice(pages)
        if len(page) < 400:
            continue
        start = rng.randrange(len(page) - 300)
        target = rng.randint(20, 200)
        end, length = start, 0
        while length < target and end < len(page):
            step = len(page[end].encode("cp932", "ignore"))
            if length + step > 200:
                break
            length += step
            end += 1
        if length >= 20:
            pieces.append(page[start:end])
    return pieces


def WriteTexts(folder, texts, name, codec):
    """Writes each text encoded; returns [(path, expected name, bytes)] for
    those with something left once encoded. A text left with nothing beyond
    ASCII is expected as ascii."""
    written = []
    os.makedirs(folder, exist_ok=True)
    for i, text in enumerate(texts):
        data = text.encode(codec, "ignore")
        if not data:
            continue
        path = os.path.join(folder, f"{i:05d}")
        with open(path, "wb") as f:
            f.write(data)
        written.append((path, "ascii" if data.decode(codec).isascii() else name, len(data)))
    return written


def Guesses(argv, paths):
    """{path: encoding name} from a program printing "PATH: NAME (...)"."""
    found = {}
    for start in range(0, len(paths), 500):
        done = subprocess.run(argv + paths[start:start + 500], capture_output=True, text=True, timeout=600)
        for line in done.stdout.splitlines():
            path, _, rest = line.rpartition(": ")
            found[path] = rest.split(" (")[0]
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("slateload")
    parser.add_argument("--source", default="/usr/share/man/ja")
    parser.add_argument("--work", help="folder for the texts (default: a temporary one, removed)")
    parser.add_argument("--short", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--floor-pages", type=float)
    parser.add_argument("--floor-short", type=float)
    args = parser.parse_args()
    if shutil.which("nkf") is None or not os.path.isdir(args.source):
        print("guess_accuracy: needs nkf and the pages of manpages-ja", file=sys.stderr)
        return SKIPPED
    pages = ReadPages(args.source)
    shorts = ShortTexts(pages, args.short, random.Random(args.seed))
    work = args.work or tempfile.mkdtemp(prefix="guess-accuracy-")
    try:
        # {(kind, encoding): [(path, expected)]}
        sets = {}
        for kind, texts in (("pages", pages), ("short", shorts)):
            for name, codec in ENCODINGS:
                sets[(kind, name)] = WriteTexts(os.path.join(work, kind, name), texts, name, codec)
        allPaths = [p for cases in sets.values() for p, _, _ in cases]
        ours = Guesses([os.path.abspath(args.slateload), "guess"], allPaths)
        nkfs = {p: NKF_NAMES.get(n, "unknown") for p, n in Guesses(["nkf", "--guess"], allPaths).items()}
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)

    def Share(cases, guesses):
        right = sum(1 for path, expected, _ in cases if guesses.get(path) == expected)
        return 100.0 * right / len(cases) if cases else 100.0

    print(f"Texts: {len(pages)} pages of manpages-ja, and {len(shorts)} short texts of 20-200 bytes cut from "
          f"them, in each encoding.")
    print("")
    print("| Encoding | Pages | slateload guess | nkf --guess | Short texts | slateload guess | nkf --guess |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    totals = {}
    for name, _ in ENCODINGS + [("all", None)]:
        row = [name]
        for kind in ("pages", "short"):
            cases = sets[(kind, name)] if name != "all" else [c for (k, _), v in sets.items() if k == kind for c in v]
            ourShare, nkfShare = Share(cases, ours), Share(cases, nkfs)
            totals[kind] = ourShare
            row += [str(len(cases)), f"{ourShare:.2f}%", f"{nkfShare:.2f}%"]
        print("| " + " | ".join(row) + " |")
    print("")
    print("Short texts by their length in bytes, all encodings:")
    print("")
    print("| Bytes | Texts | slateload guess | nkf --guess |")
    print("|---|---:|---:|---:|")
    shortCases = [c for (k, _), v in sets.items() if k == "short" for c in v]
    for low, high in ((1, 49), (50, 99), (100, 149), (150, 300)):
        cases = [c for c in shortCases if low <= c[2] <= high]
        print(f"| {low}-{high} | {len(cases)} | {Share(cases, ours):.2f}% | {Share(cases, nkfs):.2f}% |")
    wrong = [(p, e, ours.get(p)) for cases in sets.values() for p, e, _ in cases if ours.get(p) != e]
    if wrong:
        print("")
        print("slateload's misses, by what was expected and what it said:")
        tally = {}
        for _, expected, said in wrong:
            tally[(expected, said)] = tally.get((expected, said), 0) + 1
        for (expected, said), n in sorted(tally.items(), key=lambda item: -item[1]):
            print(f"- {expected} taken for {said}: {n}")
    failed = False
    for kind, floor in (("pages", args.floor_pages), ("short", args.floor_short)):
        if floor is not None and totals[kind] < floor:
            print(f"FAIL: slateload guess on {kind}: {totals[kind]:.2f}% right, below the floor of {floor:g}%")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
