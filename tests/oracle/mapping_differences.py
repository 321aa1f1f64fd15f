#!/usr/bin/env python3
"""Where the mappings of Shift_JIS to Unicode differ, code by code, as a
Markdown table.

    mapping_differences.py [--wine [--check]] [--work DIR] [--output FILE]

Every code of Shift_JIS, the single bytes 00-FF and the pairs of a lead byte
81-9F or E0-FC and a trail byte 40-7E or 80-FC, is decoded by

- the windows mapping: Python's cp932 codec, code page 932 as Windows gives it;
- the jis mapping: Python's shift_jis codec, the JIS standard's;
- glibc's iconv tables SHIFT_JIS and CP932 (through the C library's iconv);
- glibc's EUC-JP and EUC-JP-MS, given the same character's EUC-JP code (the
  JIS row and cell plus A0 each, 8E before a half-width katakana; codes past
  row 94 have none).

A row is a code where any two of them differ; runs of codes that differ
alike (each column undefined throughout, or one code point further at each
code) are joined into one row. A summary of how many codes each pair of
mappings differ on comes first.

With --wine, a small program built with mingw-w64 asks the Windows API
under Wine (MultiByteToWideChar, code page 932, invalid characters refused)
for every code, and the script says whether Python's cp932 gives the same
character for each code Windows defines, and which codes differ. It runs in
a Wine prefix of its own in --work, stopped at the end. With --check the
exit status says so: 1 when a code differs, 77 without mingw-w64 or Wine.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

LEADS = [*range(0x81, 0xA0), *range(0xE0, 0xFD)]
TRAILS = [*range(0x40, 0x7F), *range(0x80, 0xFD)]
CODES = [bytes([b]) for b in range(0x100)] + [bytes([lead, trail]) for lead in LEADS for trail in TRAILS]
# The EUC-JP columns of a code that has no EUC-JP code to compare.
NO_CODE = "n/a"
COLUMNS = ["windows", "jis", "glibc SHIFT_JIS", "glibc CP932", "glibc EUC-JP", "glibc EUC-JP-MS"]

DUMPER = r"""
#include <windows.h>
#include <stdio.h>
/* Every Shift_JIS code through code page 932: "CODE U+XXXX..." or "CODE -". */
static void Dump(const unsigned char* bytes, int count) {
    WCHAR wide[4];
    int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, (const char*)bytes, count, wide, 4);
    for (int i = 0; i < count; ++i) printf("%02X", bytes[i]);
    if (length <= 0) printf(" -");
    for (int i = 0; i < length; ++i) printf(" %04X", wide[i]);
    printf("\n");
}
int main(void) {
    unsigned char pair[2];
    for (int b = 0; b < 256; ++b) { pair[0] = (unsigned char)b; Dump(pair, 1); }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            pair[0] = (unsigned char)lead; pair[1] = (unsigned char)trail;
            Dump(pair, 2);
        }
    }
    return 0;
}
"""


def Python(codec):
    def Decode(code):
        try:
            return code.decode(codec)
        except UnicodeDecodeError:
            return None
    return Decode


class Glibc:
    """One of glibc's iconv tables, through the C library itself, a code at a
    time, into UTF-32LE."""

    def __init__(self, name):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.open, self.iconv = libc.iconv_open, libc.iconv
        self.open.restype, self.open.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_char_p]
        self.iconv.restype = ctypes.c_size_t
        self.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                               ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self.cd = self.open(b"UTF-32LE", name.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise OSError(f"glibc has no iconv table {name}")

    def __call__(self, code):
        if code is None:
            return None
        self.iconv(self.cd, None, None, None, None)  # the initial state
        source = ctypes.create_string_buffer(code, len(code))
        target = ctypes.create_string_buffer(64)
        inPointer, inLeft = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_size_t(len(code))
        outPointer, outLeft = ctypes.c_char_p(ctypes.addressof(target)), ctypes.c_size_t(64)
        result = self.iconv(self.cd, ctypes.byref(inPointer), ctypes.byref(inLeft), ctypes.byref(outPointer),
                            ctypes.byref(outLeft))
        if result == ctypes.c_size_t(-1).value or inLeft.value != 0:
            return None
        self.iconv(self.cd, None, None, ctypes.byref(outPointer), ctypes.byref(outLeft))
        out = target.raw[:64 - outLeft.value]
        return out.decode("utf-32-le") if out else None


def EucCode(code):
    """The EUC-JP code of a Shift_JIS code, or None past row 84: rows 85-94
    are user-defined in EUC-JP-MS and empty in EUC-JP, and past row 94
    Shift_JIS has codes EUC-JP has not."""
    if len(code) == 1:
        b = code[0]
        if b < 0x80:
            return code
        return bytes([0x8E, b]) if 0xA1 <= b <= 0xDF else None
    lead, trail = code
    pairIndex = lead - 0x81 if lead <= 0x9F else lead - 0xC1
    t = (trail - 1 if trail > 0x7F else trail) - 0x40
    row, cell = 2 * pairIndex + 1 + t // 94, t % 94 + 1
    return bytes([row + 0xA0, cell + 0xA0]) if row <= 84 else None


def Mappings():
    """{column: decode(code)} for every column."""
    sjis, cp932 = Glibc("SHIFT_JIS"), Glibc("CP932")
    euc, eucMs = Glibc("EUC-JP"), Glibc("EUC-JP-MS")
    return {"windows": Python("cp932"), "jis": Python("shift_jis"), "glibc SHIFT_JIS": sjis,
            "glibc CP932": cp932, "glibc EUC-JP": lambda code: euc(EucCode(code)) if EucCode(code) else NO_CODE,
            "glibc EUC-JP-MS": lambda code: eucMs(EucCode(code)) if EucCode(code) else NO_CODE}


def Hex(code):
    return code.hex().upper()


def Show(text):
    if text is None or text == NO_CODE:
        return "—" if text is None else text
    names = " ".join(f"U+{ord(c):04X}" for c in text)
    shown = "".join(c for c in text if c.isprintable() and c not in "|`\\" and not 0xE000 <= ord(c) <= 0xF8FF)
    return f"{names} {shown}" if shown else names


def Single(text):
    return None if text is None or text == NO_CODE or len(text) != 1 else ord(text)


def Continues(previous, row):
    """Whether `row` goes on the run ending in `previous`: every column
    undefined (or without a code) in both, or one code point further."""
    for before, now in zip(previous, row):
        if before == now and Single(now) is None:
            continue
        a, b = Single(before), Single(now)
        if a is None or b is None or b != a + 1:
            return False
    return True


def Defined(row):
    return [v for v in row if v is not None and v != NO_CODE]


def CharacterTable(values):
    """Markdown rows for the codes that two mappings define as different
    characters, runs of codes that differ alike joined."""
    runs = []  # [first code, last code, first values, last values, count, place of the last]
    for place, code in enumerate(CODES):
        row = values[code]
        if len(set(Defined(row))) < 2:
            continue
        last = runs[-1] if runs else None
        if last and last[5] + 1 == place and Continues(last[3], row):
            last[1], last[3], last[4], last[5] = code, row, last[4] + 1, place
        else:
            runs.append([code, code, row, row, 1, place])
    lines = ["| Code | " + " | ".join(COLUMNS) + " |", "|---|" + "---|" * len(COLUMNS)]
    for first, last, firstRow, lastRow, count, _ in runs:
        if count == 1:
            cells = [Hex(first)] + [Show(v) for v in firstRow]
        else:
            cells = [f"{Hex(first)}–{Hex(last)} ({count} codes)"]
            for a, b in zip(firstRow, lastRow):
                cells.append(Show(a) if Single(a) is None else f"U+{ord(a):04X}–U+{ord(b):04X}")
        lines.append("| " + " | ".join(cells) + " |")
    return lines


# The areas of Shift_JIS that only some mappings define, by lead byte.
def Area(code):
    if len(code) == 1:
        return "single bytes"
    lead = code[0]
    if lead == 0x87:
        return "87: NEC's special characters (row 13)"
    if lead in (0xED, 0xEE):
        return "ED-EE: NEC's selection of IBM's extensions"
    if 0xF0 <= lead <= 0xF9:
        return "F0-F9: user-defined (private use)"
    if lead >= 0xFA:
        return "FA-FC: IBM's extensions"
    return f"{lead:02X}: JIS X 0208 rows {2 * (lead - 0x81 if lead <= 0x9F else lead - 0xC1) + 1}-" \
           f"{2 * (lead - 0x81 if lead <= 0x9F else lead - 0xC1) + 2}"


def DefinedTable(values):
    """Markdown rows: for each area, how many of its codes each mapping
    defines, over the codes that some define and others do not."""
    areas, members = {}, set()
    for code in CODES:
        row = values[code]
        defined = Defined(row)
        if not defined or all(v is not None for v in row):
            continue
        members.add(code)
        counts = areas.setdefault(Area(code), [0] * (len(COLUMNS) + 1))
        counts[0] += 1
        for i, v in enumerate(row):
            if v is not None and v != NO_CODE:
                counts[i + 1] += 1
    lines = ["| Area | Codes | " + " | ".join(COLUMNS) + " |", "|---|---:|" + "---:|" * len(COLUMNS)]
    for area, counts in areas.items():
        if area == "single bytes":
            area += " " + ", ".join(Hex(c) for c in CODES if len(c) == 1 and c in members)
        lines.append(f"| {area} | " + " | ".join(str(n) for n in counts) + " |")
    return lines


def Summary(values):
    lines = ["| Mappings | Codes where they differ | Defined by the first only | By the second only |",
             "|---|---:|---:|---:|"]
    for i, a in enumerate(COLUMNS):
        for j in range(i + 1, len(COLUMNS)):
            differ = onlyA = onlyB = 0
            for code in CODES:
                x, y = values[code][i], values[code][j]
                if NO_CODE in (x, y):
                    continue
                if x != y:
                    differ += 1
                    onlyA += y is None
                    onlyB += x is None
            lines.append(f"| {a} / {COLUMNS[j]} | {differ} | {onlyA} | {onlyB} |")
    return lines


def WindowsCheck(work, cp932):
    """Lines saying whether Windows's code page 932 (under Wine) and Python's
    cp932 agree on every code Windows defines, and 0 when they do, 1 when
    not, SKIPPED without the tools."""
    compiler = shutil.which("x86_64-w64-mingw32-gcc") or shutil.which("i686-w64-mingw32-gcc")
    wine = shutil.which("wine")
    if compiler is None or wine is None:
        return ["Windows check: skipped, no mingw-w64 gcc or no Wine."], SKIPPED
    source, program = os.path.join(work, "dump_cp932.c"), os.path.join(work, "dump_cp932.exe")
    with open(source, "w") as f:
        f.write(DUMPER)
    subprocess.run([compiler, "-O2", "-o", program, source], check=True, timeout=120)
    prefix = os.path.abspath(os.path.join(work, "wine-prefix"))
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        done = subprocess.run([wine, program], env=environment, capture_output=True, timeout=600)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment, timeout=60)
    windows = {}
    for line in done.stdout.decode("ascii", "replace").splitlines():
        fields = line.split()
        if len(fields) >= 2 and len(fields[0]) in (2, 4):
            windows[bytes.fromhex(fields[0])] = None if fields[1] == "-" else "".join(
                chr(int(f, 16)) for f in fields[1:])
    if len(windows) != len(CODES):
        return [f"Windows check: failed, the program under Wine gave {len(windows)} codes of {len(CODES)}."], 1
    defined = [c for c in CODES if windows[c] is not None]
    differ = [c for c in defined if cp932(c) != windows[c]]
    pythonOnly = [c for c in CODES if windows[c] is None and cp932(c) is not None]
    lines = [f"Windows check (MultiByteToWideChar, code page 932, under Wine): of {len(CODES)} codes Windows defines "
             f"{len(defined)}; Python's cp932 gives the same character for "
             f"{len(defined) - len(differ)} of them"
             + (", every one." if not differ else f"; it differs on {len(differ)}:")]
    for code in differ:
        lines.append(f"- {Hex(code)}: Windows {Show(windows[code])}, Python's cp932 {Show(cp932(code))}")
    if pythonOnly:
        lines.append(f"Python's cp932 defines {len(pythonOnly)} codes Windows refuses: "
                     + ", ".join(Hex(c) for c in pythonOnly) + ".")
    return lines, 1 if differ else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wine", action="store_true", help="check Python's cp932 against Windows's under Wine")
    parser.add_argument("--work", help="folder for the Windows program and its Wine prefix (default: temporary)")
    parser.add_argument("--output", help="write the Markdown here instead of standard output")
    parser.add_argument("--check", action="store_true",
                        help="with --wine: exit 1 when Python's cp932 reads a code Windows defines otherwise, "
                             "77 without mingw-w64 or Wine")
    args = parser.parse_args()
    mappings = Mappings()
    values = {code: tuple(mappings[c](code) for c in COLUMNS) for code in CODES}
    lines = ["Mappings of Shift_JIS to Unicode: windows is Python's cp932, jis Python's shift_jis, glibc its iconv "
             "tables; the EUC-JP columns decode the same row and cell of JIS X 0208 in EUC-JP (n/a past row 84). "
             "How many codes each two differ on:", ""]
    lines += Summary(values) + [""]
    status = 0
    if args.wine:
        work = args.work or tempfile.mkdtemp(prefix="mapping-differences-")
        os.makedirs(work, exist_ok=True)
        try:
            checked, status = WindowsCheck(work, mappings["windows"])
            lines += checked + [""]
        finally:
            if not args.work:
                shutil.rmtree(work, ignore_errors=True)
    lines += ["Codes that two mappings read as different characters (—: no character):", ""]
    lines += CharacterTable(values) + [""]
    lines += ["Codes that some mappings define and others do not, by area: how many each defines (where two "
              "define one, they agree unless it is in the table above):", ""]
    lines += DefinedTable(values)
    text = "\n".join(lines) + "\n"
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return status if args.check else 0


if __name__ == "__main__":
    sys.exit(main())
