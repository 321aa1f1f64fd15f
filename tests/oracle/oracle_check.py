#!/usr/bin/env python3
"""Checks `slateload convert` against converters that nobody here wrote.

usage: oracle_check.py [--emulator=COMMAND] SLATELOAD SUITE [--kernel KERNEL]
       (SUITE: jisx0208, katakana, cp932_extensions, sample, manpages)

--emulator runs SLATELOAD under COMMAND (say "qemu-s390x -L /usr/s390x-linux-gnu"),
for a program built for another processor.

With --kernel, SLATELOAD is tests/oracle's kernel_convert, run as
`kernel_convert KERNEL convert ...` with the engine's kernel of that name.

A suite builds tables of cases: one input line each, with the output record
(the converted line and its CR LF) that an oracle expects for it. All lines of
a table go into one file, the program converts that file once, and its output
is compared record by record. The oracles are Python's shift_jis, cp932,
iso2022_jp and iso2022_jp_ext codecs, unicodedata's NFKC, and for NEC's rows,
which Python's iso2022_jp lacks, the WHATWG ISO-2022-JP decoder of Node.js
(TextDecoder); where a table names an iconv
pair, glibc iconv converts the same lines too and every code on which it and
Python part ways is listed (the program is held to Python's answer there).

Exit status: 0 passed, 1 failed, 77 skipped (an oracle's data is missing, or
this CPU does not run the kernel).
"""
import dataclasses
import gzip
import json
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unicodedata

KANJI_IN = b'\x1b$B'
KANJI_OUT = b'\x1b(B'
KANA_IN = b'\x1b(I'
CRLF = b'\r\n'
CHUNK_LIMIT = 1024  # a line this long or longer is cut into several records
MAX_SHOWN = 20      # mismatches printed per table; the rest are only counted
SKIPPED = 77
HERE = pathlib.Path(__file__).resolve().parent
MANPAGES_JA = pathlib.Path('/usr/share/man/ja')


@dataclasses.dataclass
class Case:
    label: str      # what a failure names: the code, the character, the file and line
    source: bytes   # one input line, without its line end
    expected: object  # the output record, CR LF included (text when the table decodes)


@dataclasses.dataclass
class Table:
    name: str
    direction: str            # '--to-jis' or '--to-sjis'
    cases: list
    decode: str = None        # codec that turns each output record into text first
    iconv: tuple = None       # (from, to) names under which iconv must agree with the cases


def hex_bytes(data):
    return ' '.join('%02X' % b for b in data)


def describe_failure(source, expected, got, context=12):
    """The one failure report: the input and both outputs in hex, short ones
    whole, long ones around the first byte at which the outputs part."""
    report = ['  input    ' + hex_bytes(source[:3 * context]) + (' ...' if len(source) > 3 * context else '')]
    if len(expected) <= 3 * context and len(got) <= 3 * context:
        return report + ['  expected ' + hex_bytes(expected), '  got      ' + hex_bytes(got)]
    at = next((i for i, (e, g) in enumerate(zip(expected, got)) if e != g),
              min(len(expected), len(got)))
    start = max(0, at - context)
    return report + ['  first difference at byte %d (expected %d bytes, got %d)' % (at, len(expected), len(got)),
                     '  expected ... ' + hex_bytes(expected[start:at + context]),
                     '  got      ... ' + hex_bytes(got[start:at + context])]


def split_records(output):
    """Output records, each with its CR LF; bytes after the last CR LF form one more."""
    parts = output.split(CRLF)
    tail = parts.pop()
    return [part + CRLF for part in parts] + ([tail] if tail else [])


def char_label(text):
    return ' '.join('U+%04X %s' % (ord(ch), ch if ch.isprintable() else '') for ch in text)


def jis_label(code):
    return '%02X%02X' % (code[0], code[1])


class Runner:
    def __init__(self, program, workdir):
        self.program = program  # the argv ahead of `convert`
        self.workdir = pathlib.Path(workdir)
        self.failed = False

    def run(self, table):
        """Converts the table's lines in one run; returns the output records."""
        source = self.workdir / (table.name + '.in')
        target = self.workdir / (table.name + '.out')
        source.write_bytes(b''.join(case.source + b'\n' for case in table.cases))
        done = subprocess.run([*self.program, 'convert', table.direction, str(source), str(target)],
                              capture_output=True)
        if done.returncode != 0:
            self.fail(table, 'slateload convert %s exited %d: %s'
                      % (table.direction, done.returncode, done.stderr.decode(errors='replace').strip()))
            return []
        records = split_records(target.read_bytes())
        self.compare(table, records)
        if table.iconv:
            cross_check(table)
        return records

    def compare(self, table, records):
        mismatches = 0
        if len(records) != len(table.cases):
            self.fail(table, '%d lines in, %d records out' % (len(table.cases), len(records)))
        for case, record in zip(table.cases, records):
            got = record if table.decode is None else record.decode(table.decode, errors='replace')
            if got == case.expected:
                continue
            mismatches += 1
            if mismatches <= MAX_SHOWN:
                expected = case.expected
                if table.decode is not None:
                    expected = case.expected.encode(table.decode)  # one way to write the expected text
                    got = record
                self.fail(table, case.label, describe_failure(case.source, expected, got))
        status = 'ok' if mismatches == 0 and len(records) == len(table.cases) else 'FAILED'
        print('%s: %s %s, %d lines, %d mismatches' % (status, table.name, table.direction,
                                                      len(table.cases), mismatches))

    def fail(self, table, what, details=()):
        self.failed = True
        print('\n'.join(['%s (%s): %s' % (table.name, table.direction, what), *details]))


def cross_check(table):
    """Runs the table's lines through glibc iconv and lists every case on which
    it and the Python oracle disagree; the program was held to Python's answer."""
    if shutil.which('iconv') is None:
        print('note: no iconv, %s checked against Python only' % table.name)
        return
    source = b''.join(case.source + b'\n' for case in table.cases)
    done = subprocess.run(['iconv', '-c', '-f', table.iconv[0], '-t', table.iconv[1]],
                          input=source, capture_output=True)  # -c: a line without mapping comes out empty
    lines = done.stdout.split(b'\n')[:-1]
    if done.returncode not in (0, 1) or len(lines) != len(table.cases):
        print('note: iconv %s -> %s failed, %s checked against Python only' % (*table.iconv, table.name))
        return
    disagreements = [(case, line + CRLF) for case, line in zip(table.cases, lines)
                     if line + CRLF != case.expected]
    print('iconv %s -> %s agrees with Python on %d of %d lines'
          % (*table.iconv, len(table.cases) - len(disagreements), len(table.cases)))
    for case, record in disagreements[:MAX_SHOWN]:
        print('  oracles disagree at %s: Python %s, iconv %s; held to Python'
              % (case.label, hex_bytes(case.expected), hex_bytes(record)))


# Every JIS X 0208 code, and the ASCII bytes, both ways.

def jisx0208_characters():
    """(code, character) for every two-byte code that Python's iso2022_jp decodes."""
    for row in range(0x21, 0x7F):
        for cell in range(0x21, 0x7F):
            code = bytes([row, cell])
            try:
                yield code, (KANJI_IN + code + KANJI_OUT).decode('iso2022_jp')
            except UnicodeDecodeError:
                pass


def suite_jisx0208(runner):
    characters = list(jisx0208_characters())
    codes = [(jis_label(code) + ' ' + char_label(ch) + ' SJIS ' + ch.encode('shift_jis').hex().upper(),
              KANJI_IN + code + KANJI_OUT, ch.encode('shift_jis')) for code, ch in characters]
    rows = {}
    for code, ch in characters:
        rows.setdefault(code[0], []).append((code, ch))
    row_lines = [('row %02X' % row, KANJI_IN + b''.join(code for code, _ in cells) + KANJI_OUT,
                  ''.join(ch for _, ch in cells).encode('shift_jis')) for row, cells in sorted(rows.items())]
    ascii_bytes = [('ASCII %02X %s' % (b, chr(b)), bytes([b]), bytes([b])) for b in range(0x20, 0x7F)]
    layouts = [('jisx0208_one_per_line', codes, 'ISO-2022-JP', 'SHIFT_JIS'),
               ('jisx0208_row_per_line', row_lines, None, None),
               ('ascii', ascii_bytes, 'ISO-2022-JP', 'SHIFT_JIS')]
    print('%d JIS X 0208 codes decode with Python\'s iso2022_jp' % len(characters))
    for name, lines, jis_name, sjis_name in layouts:
        to_sjis = [Case(label, jis, sjis + CRLF) for label, jis, sjis in lines]
        to_jis = [Case(label, sjis, jis + CRLF) for label, jis, sjis in lines]
        runner.run(Table(name, '--to-sjis', to_sjis, iconv=jis_name and (jis_name, sjis_name)))
        runner.run(Table(name, '--to-jis', to_jis, iconv=sjis_name and (sjis_name, jis_name)))


# Half-width katakana against Unicode's compatibility forms.

def half_width(byte):
    return chr(0xFF61 + byte - 0xA1)


def widened(byte):
    """The full-width text one byte 0xA0-0xDF stands for on its own."""
    if byte == 0xA0:
        return ' '
    # NFKC makes combining marks of the two sound marks; text wants the spacing ones.
    return {0xDE: '\u309B', 0xDF: '\u309C'}.get(byte) or unicodedata.normalize('NFKC', half_width(byte))


def in_jisx0208(text):
    try:
        return len(text) == 1 and text.encode('iso2022_jp').startswith(KANJI_IN)
    except UnicodeEncodeError:
        return False


def widened_pair(kana, mark):
    combined = unicodedata.normalize('NFKC', half_width(kana) + half_width(mark))
    return combined if in_jisx0208(combined) else widened(kana) + widened(mark)


def suite_katakana(runner):
    singles = [(bytes([b]), widened(b)) for b in range(0xA0, 0xE0)]
    pairs = [(bytes([kana, mark]), widened_pair(kana, mark))
             for mark in (0xDE, 0xDF) for kana in range(0xA1, 0xE0)]
    cases = []
    for source, text in singles + pairs:
        label = 'SJIS %s -> %s' % (source.hex().upper(), char_label(text))
        cases.append(Case(label, source, (text + '\r\n').encode('iso2022_jp')))
    combined = sum(1 for source, text in pairs if len(text) == 1)
    print('%d single bytes, %d pairs with a sound mark (%d of them one character by NFKC)'
          % (len(singles), len(pairs), combined))
    runner.run(Table('katakana', '--to-jis', cases))
    # The other way: JIS X 0201 katakana (ESC ( I) become the one-byte Shift_JIS codes.
    back = []
    for b in range(0x21, 0x60):
        jis = KANA_IN + bytes([b]) + KANJI_OUT
        text = jis.decode('iso2022_jp_ext')
        back.append(Case('JIS X 0201 %02X %s' % (b, char_label(text)), jis, text.encode('shift_jis') + CRLF))
    runner.run(Table('jisx0201_katakana', '--to-sjis', back))


# Code page 932's IBM extensions and user-defined area.

IBM_LEADS = (0xFA, 0xFB, 0xFC)
NEC_ROWS = (0x2D, 0x79, 0x7A, 0x7B, 0x7C)  # JIS rows of NEC row 13 and of NEC's selection, rows 89-92
TRAILS = [*range(0x40, 0x7F), *range(0x80, 0xFD)]


def cp932_character(code):
    try:
        return code.decode('cp932')
    except UnicodeDecodeError:
        return None


def jis_of_sjis(code):
    """The JIS row and cell of a code of code page 932's grid: the Shift_JIS
    arithmetic, which the jisx0208 suite holds to Python's codecs."""
    lead, trail = code
    k = (lead - (0x81 if lead <= 0x9F else 0xC1)) * 188 + (trail - 1 if trail > 0x7E else trail) - 0x40
    return bytes([k // 94 + 0x21, k % 94 + 0x21])


def ibm_extension_twins():
    """(IBM code, its first twin in code page 932's order, the character) for the 388 IBM extensions."""
    first = {}
    for lead in [*range(0x81, 0xA0), *range(0xE0, 0xFA)]:
        for trail in TRAILS:
            code = bytes([lead, trail])
            first.setdefault(cp932_character(code), code)
    twins = []
    for lead in IBM_LEADS:
        for trail in TRAILS:
            code = bytes([lead, trail])
            ch = cp932_character(code)
            if ch is not None:
                twins.append((code, first[ch], ch))
    return twins


def whatwg_decode(records):
    """The records read by the WHATWG ISO-2022-JP decoder of Node.js (TextDecoder),
    which knows NEC's rows that Python's iso2022_jp lacks; None for a record it
    refuses, and no list at all without Node.js."""
    node = shutil.which('node') or shutil.which('nodejs')
    if node is None:
        return None
    # A Node.js without ICU has no ISO-2022-JP decoder: it answers null, not a list.
    script = ("let d = null; try { d = new TextDecoder('iso-2022-jp', {fatal: true}); } catch (e) {}"
              "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(l => l);"
              "process.stdout.write(JSON.stringify(d && lines.map(h => {"
              "  try { return d.decode(Buffer.from(h, 'hex')); } catch (e) { return null; } })));")
    done = subprocess.run([node, '-e', script], input=''.join(r.hex() + '\n' for r in records),
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit('node failed: ' + done.stderr)
    return json.loads(done.stdout)


def check_expected_jis(runner, table, twins):
    """Holds the JIS the cases expect to readers nobody here wrote: the WHATWG
    decoder must read each record as the character the source is in code page
    932, and Python's iso2022_jp, where it knows the code (JIS X 0208 only), as
    the twin is in Python's shift_jis."""
    decoded = whatwg_decode([case.expected[:-2] for case in table.cases])
    python_read = 0
    for i, (case, (_, twin, ch)) in enumerate(zip(table.cases, twins)):
        if decoded is not None and decoded[i] != ch:
            runner.fail(table, '%s: the WHATWG decoder reads the expected JIS as %r' % (case.label, decoded[i]))
        try:
            python = case.expected.decode('iso2022_jp')[:-2]
        except UnicodeDecodeError:
            continue
        python_read += 1
        if python != twin.decode('shift_jis'):
            runner.fail(table, '%s: Python\'s iso2022_jp reads the expected JIS as %r' % (case.label, python))
    print('the expected JIS of %d codes read by %s; %d of them by Python\'s iso2022_jp'
          % (len(table.cases), 'the WHATWG decoder of Node.js' if decoded is not None
             else 'nobody (no Node.js, or one without an ISO-2022-JP decoder)', python_read))


def suite_cp932_extensions(runner):
    twins = ibm_extension_twins()
    kinds = {}
    for _, twin, _ in twins:
        row = jis_of_sjis(twin)[0]
        kind = 'NEC row 13' if row == 0x2D else 'NEC-selected' if row in NEC_ROWS else 'JIS X 0208'
        kinds[kind] = kinds.get(kind, 0) + 1
    print('%d IBM extension codes decode with Python\'s cp932; their first twins: %s'
          % (len(twins), ', '.join('%d %s' % (n, kind) for kind, n in sorted(kinds.items()))))
    to_jis = Table('ibm_extensions', '--to-jis',
                   [Case('SJIS %s %s, twin %s' % (code.hex().upper(), char_label(ch), twin.hex().upper()), code,
                         KANJI_IN + jis_of_sjis(twin) + KANJI_OUT + CRLF) for code, twin, ch in twins])
    check_expected_jis(runner, to_jis, twins)
    records = runner.run(to_jis)
    if len(records) == len(twins):
        # Mode 2 of what mode 1 wrote gives the twin: the same character.
        runner.run(Table('ibm_extensions_back', '--to-sjis',
                         [Case(case.label, record[:-2], twin + CRLF)
                          for case, record, (_, twin, _) in zip(to_jis.cases, records, twins)]))

    # Every code of the user-defined area becomes the geta mark, alone and between characters.
    geta = '\u3013'
    area = [bytes([lead, trail]) for lead in range(0xF0, 0xFA) for trail in TRAILS]
    if any(cp932_character(code) is None for code in area):
        sys.exit('Python\'s cp932 does not decode the whole user-defined area')
    alone = [Case('SJIS %s' % code.hex().upper(), code, (geta + '\r\n').encode('iso2022_jp')) for code in area]
    around = [Case('SJIS %s between kanji and ASCII' % code.hex().upper(),
                   '\u3042'.encode('cp932') + code + b'a' + code + code + '\u30a2'.encode('cp932'),
                   ('\u3042%sa%s%s\u30a2\r\n' % (geta, geta, geta)).encode('iso2022_jp'))
              for code in area[::47]]
    print('%d user-defined codes F040-F9FC' % len(area))
    runner.run(Table('user_defined_area', '--to-jis', alone + around))


# Japanese text both ways: ours, and the Japanese manual pages.

# What a round trip cannot keep: control bytes (they end lines, the file or the
# text, or switch character sets) and half-width katakana (they come back full-width).
DROPPED = re.compile(r'[\x00-\x08\x0B-\x1F\x7F\uFF61-\uFF9F]')


def round_trip_text(text):
    """The text without what a round trip cannot keep or Shift_JIS lacks, written
    the way Python's shift_jis reads it back (so a yen sign is a backslash)."""
    return DROPPED.sub('', text).encode('shift_jis', errors='ignore').decode('shift_jis')


def round_trip(runner, name, lines):
    """lines: (label, text). Shift_JIS to JIS must read back as the same text;
    JIS back to Shift_JIS must give the Shift_JIS bytes again."""
    to_jis = Table(name, '--to-jis', [Case(label, text.encode('shift_jis'), text + '\r\n')
                                       for label, text in lines], decode='iso2022_jp')
    records = runner.run(to_jis)
    if len(records) != len(to_jis.cases):
        return
    runner.run(Table(name, '--to-sjis', [Case(case.label, record[:-2], case.source + CRLF)
                                         for case, record in zip(to_jis.cases, records)]))


def suite_sample(runner):
    path = HERE / 'sample_ja.txt'
    lines = path.read_text(encoding='utf-8').splitlines()
    for line in lines:
        line.encode('shift_jis')  # our own text must be all Shift_JIS: raise if it is not
    round_trip(runner, 'sample', [('%s:%d' % (path.name, n), line) for n, line in enumerate(lines, 1)])


def suite_manpages(runner):
    pages = sorted(MANPAGES_JA.glob('man*/*.gz'))
    if not pages:
        print('skipped: no Japanese manual pages under %s (Debian package manpages-ja)' % MANPAGES_JA)
        return SKIPPED
    lines = []
    for page in pages:
        text = round_trip_text(gzip.decompress(page.read_bytes()).decode('utf-8', errors='ignore'))
        name = '%s/%s' % (page.parent.name, page.name)
        for number, line in enumerate(text.splitlines(), 1):
            # Lines that would be cut on either way are the engine tests' business.
            if len(line.encode('iso2022_jp')) < CHUNK_LIMIT:
                lines.append(('%s:%d' % (name, number), line))
    print('%d lines from %d pages' % (len(lines), len(pages)))
    round_trip(runner, 'manpages', lines)


SUITES = {'jisx0208': suite_jisx0208, 'katakana': suite_katakana, 'cp932_extensions': suite_cp932_extensions,
          'sample': suite_sample, 'manpages': suite_manpages}


def main(argv):
    emulator = []
    if len(argv) > 1 and argv[1].startswith('--emulator='):
        emulator = shlex.split(argv[1][len('--emulator='):])
        argv = argv[:1] + argv[2:]
    kernel = len(argv) == 5 and argv[3] == '--kernel'
    if len(argv) not in (3, 5) or argv[2] not in SUITES or (len(argv) == 5 and not kernel):
        sys.exit('usage: oracle_check.py [--emulator=COMMAND] SLATELOAD %s [--kernel KERNEL]' % '|'.join(SUITES))
    program = [*emulator, argv[1]]
    if kernel:
        program.append(argv[4])
        if subprocess.run([*program, '--check']).returncode == SKIPPED:
            print('the %s kernel does not run here' % argv[4])
            return SKIPPED
    with tempfile.TemporaryDirectory(prefix='slateload-oracle-') as workdir:
        runner = Runner(program, workdir)
        status = SUITES[argv[2]](runner)
    if status == SKIPPED:
        return SKIPPED
    return 1 if runner.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
