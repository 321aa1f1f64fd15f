#include "in_place_converter.h"

#include <cstring>
#include <stdexcept>

#include "conversion.h"    // RECORD_CAPACITY
#include "cp932_twins.h"   // IBM_EXTENSION_TWINS: generated from Python's cp932 codec
#include "kana_to_wide.h"  // Kana2Wide: its table is checked against Unicode by the oracle tests
#include "text_bytes.h"    // KANJI_IN, KANJI_OUT

namespace reference {
namespace {

constexpr int LIMIT = 1024;
// Mode 1 can make a chunk several times longer: a half-width katakana (2 bytes and an escape of 3)
// and an ASCII letter (1 and 3) in turn make 9 bytes out of 2.
constexpr int WORK_BYTES = RECORD_CAPACITY;  // the bound the engine sizes its records by, CR LF included

struct State {
    // Both shifts are 0 or 0x80. Mode 2 keeps them across line ends; mode 1 clears kanjiShift at
    // the end of each record.
    unsigned char kanjiShift = 0;
    unsigned char kanaShift = 0;
    int afterCr = 0;
    unsigned char cutFlag = 0;
    unsigned char carry[10] = {};
    unsigned char work[2 * WORK_BYTES] = {};  // roomy, so a broken bound is reported, not overrun
    int end = 0;                              // index of the terminator that ended the chunk (mode 1 moves it)
    uint64_t replacedCount = 0;               // geta marks written
};

struct Stream {
    const std::vector<unsigned char>& bytes;
    size_t next = 0;
    int Get() { return next < bytes.size() ? bytes[next++] : -1; }
};

// 0x80, 0x8A, 0x8D and 0x9A: with the high bit cleared they would read as
// NUL, LF, CR or the end-of-file mark. They are no text: nothing clears
// them, and where a pass looks at one it writes the geta mark.
bool ClearsToControl(unsigned char b) {
    const unsigned char low = b & 0x7F;
    return b >= 0x80 && (low == 0 || low == LF || low == CR || low == EOF_MARK);
}

// Reads and drops the rest of a line whose text a NUL ended.
void DropRestOfLine(State& s, Stream& in) {
    for (;;) {
        const int b = in.Get();
        if (b < 0 || b == LF || b == EOF_MARK) {
            s.afterCr = 0;
            return;
        }
        if (b == CR) {
            s.afterCr = 1;
            return;
        }
    }
}

// Returns false when no input is left.
bool ReadChunk(State& s, unsigned char* buffer, int limit, Stream& in) {
    const bool continuing = s.cutFlag != 0;
    s.cutFlag = 0;
    int i = 0;
    if (continuing) {  // the carried bytes are text, whatever their values
        for (; s.carry[i] != 0; ++i) buffer[i] = s.carry[i];
        if (i > 0) s.afterCr = 0;
    }
    while (i < limit) {
        const int b = in.Get();
        if (b < 0 || b == EOF_MARK) {
            s.afterCr = 0;
            if (i == 0) return false;
            buffer[i] = 0;
            s.carry[0] = 0;
            return true;
        }
        if (b == LF) {
            if (s.afterCr == 1 && i == 0) {
                s.afterCr = 0;
                continue;
            }
            s.afterCr = 0;
            buffer[i] = 0;
            s.carry[0] = 0;
            return true;
        }
        if (b == CR) {
            s.afterCr = 1;
            buffer[i] = 0;
            s.carry[0] = 0;
            return true;
        }
        s.afterCr = 0;
        buffer[i++] = static_cast<unsigned char>(b);
    }
    buffer[limit] = 0;
    s.carry[0] = 0;
    // A NUL ends the line's text, in a full chunk as in a short one.
    if (std::memchr(buffer, 0, static_cast<size_t>(limit)) != nullptr) {
        DropRestOfLine(s, in);
        return true;
    }
    s.cutFlag = buffer[limit - 1];
    return true;
}

// In a chunk cut at the limit, the last 1 to 4 bytes go to the next chunk, so that no pair or
// three-byte escape is split. Plain ASCII filling 1024 bytes is passed up to offset 1020, where 4
// bytes are left: the record gets 1020 bytes and the next chunk opens with those 4. This has to
// run before a step changes anything at p.
bool CutRule(State& s, unsigned char* p) {
    if (s.cutFlag == 0) return false;
    for (int k = 0; k < 5; ++k) {
        if (p[k] == 0) {
            std::memcpy(s.carry, p, static_cast<size_t>(k));
            s.carry[k] = 0;
            p[0] = 0;
            return true;
        }
    }
    return false;
}

// ---- mode 2 ----

int Jis2Sjis(State& s, unsigned char* p) {
    if (CutRule(s, p)) return 0;
    if (ClearsToControl(p[0])) {
        std::memmove(p + 2, p + 1, std::strlen(reinterpret_cast<char*>(p + 1)) + 1);
        p[0] = 0x81;  // 〓 in Shift_JIS
        p[1] = 0xAC;
        ++s.replacedCount;
        return 2;
    }
    p[0] &= 0x7F;
    if (p[0] == SO || p[0] == SI) {
        s.kanaShift = p[0] == SO ? 0x80 : 0;
        s.kanjiShift = 0;
        int j = 1;
        while (p[j] != 0 && p[j] != LF) {
            p[j - 1] = p[j];
            ++j;
        }
        p[j - 1] = 0;
        return 0;
    }
    if (p[0] == ESC) {
        if (p[1] != 0) {
            if (!ClearsToControl(p[1])) p[1] &= 0x7F;
            if (!ClearsToControl(p[2])) p[2] &= 0x7F;
        }
        const unsigned char a = p[1], b = p[1] != 0 ? p[2] : 0;
        bool known = true;
        if (a == '$' && (b == '@' || b == 'B')) {
            s.kanjiShift = 0x80;
            s.kanaShift = 0;
        } else if (a == '(' && (b == 'B' || b == 'H' || b == 'J')) {
            s.kanjiShift = 0;
            s.kanaShift = 0;
        } else if (a == '(' && b == 'I') {
            s.kanjiShift = 0;
            s.kanaShift = 0x80;
        } else {
            known = false;
        }
        if (known) {
            std::memmove(p, p + 3, std::strlen(reinterpret_cast<char*>(p + 3)) + 1);
            return 0;
        }
    }
    if (!s.kanjiShift) {
        if (s.kanaShift && p[0] >= 0x21 && p[0] <= 0x5F) p[0] |= 0x80;
        return 1;
    }
    if (p[0] < 0x21 || p[0] > 0x7E) return 1;
    if (p[1] == 0) return 1;  // a lone first byte is kept as it stands
    const int k = p[0] * 94 + p[1] - 3135;
    const int q = k / 188, r = k % 188;
    int first = q + 0x81;
    if (first > 0x9F) first += 0x40;
    int second = r + 0x40;
    if (second > 0x7E) second += 1;
    p[0] = static_cast<unsigned char>(first);
    p[1] = static_cast<unsigned char>(second);
    return 2;
}

// ReadChunk stores no LF, but Jis2Sjis can make one by stripping the high bit behind an ESC: 0x8A
// becomes 0x0A, and the pass stops there.
int JisPass(State& s) {
    int pos = 0;
    while (s.work[pos] != 0 && s.work[pos] != LF) pos += Jis2Sjis(s, s.work + pos);
    return pos;
}

// ---- mode 1 ----

void Insert(State& s, int pos, const unsigned char (&sequence)[3]) {
    std::memmove(s.work + pos + 3, s.work + pos, static_cast<size_t>(s.end - pos + 1));
    std::memcpy(s.work + pos, sequence, 3);
    s.end += 3;
}

// The 4 counts the inserted escape and the character, so the pass does not read its own output as
// input; TwoByte returns 5 likewise.
int Ascii(State& s, int pos) {
    if (!s.kanjiShift) return 1;
    s.kanjiShift = 0;
    Insert(s, pos, KANJI_OUT);
    return 4;
}

int TwoByte(State& s, int pos) {
    if (s.kanjiShift) return 2;
    s.kanjiShift = 0x80;
    Insert(s, pos, KANJI_IN);
    return 5;
}

int Sjis2Jis(State& s, int pos) {
    unsigned char* p = s.work + pos;
    if (CutRule(s, p)) return 0;
    if (p[0] <= 0x7F) return Ascii(s, pos);
    if (p[0] == 0x80) {  // no text: the geta mark, in place of one byte
        std::memmove(p + 2, p + 1, static_cast<size_t>(s.end - pos));
        s.end += 1;
        p[0] = 0x22;
        p[1] = 0x2E;
        ++s.replacedCount;
        return TwoByte(s, pos);
    }
    if (p[0] >= 0xFD) {  // no Shift_JIS byte: ASCII without its high bit
        p[0] &= 0x7F;
        return Ascii(s, pos);
    }
    if (p[0] >= 0xA0 && p[0] <= 0xDF) {
        if (p[0] == 0xA0) {
            p[0] = 0x20;
            return Ascii(s, pos);
        }
        unsigned char code[2];
        if (Kana2Wide(p, code) == 1) {  // no combined form: the cell is inserted behind the row
            std::memmove(p + 2, p + 1, static_cast<size_t>(s.end - pos));
            s.end += 1;
        }
        p[0] = code[0];
        p[1] = code[1];
        return TwoByte(s, pos);
    }
    if (p[1] == 0) {  // a lone first byte is dropped
        std::memmove(p, p + 1, static_cast<size_t>(s.end - pos));
        s.end -= 1;
        return 0;
    }
    const bool trail = p[1] >= 0x40 && p[1] <= 0xFC && p[1] != 0x7F;
    if (p[0] >= 0xF0 && p[0] <= 0xF9 && trail) {  // user-defined: the geta mark
        p[0] = 0x22;
        p[1] = 0x2E;
        ++s.replacedCount;
        return TwoByte(s, pos);
    }
    if (p[0] >= 0xFA && trail && IBM_EXTENSION_TWINS[p[0] - 0xFA][p[1] - 0x40] != 0) {  // an IBM extension's twin
        const unsigned twin = IBM_EXTENSION_TWINS[p[0] - 0xFA][p[1] - 0x40];
        p[0] = static_cast<unsigned char>(twin >> 8);
        p[1] = static_cast<unsigned char>(twin & 0xFF);
        return TwoByte(s, pos);
    }
    const int l = p[0] <= 0x9F ? p[0] - 0x81 : p[0] - 0xC1;
    const int t = p[1] > 0x7E ? p[1] - 1 : p[1];
    const int k = l * 188 + t - 0x40;
    p[0] = static_cast<unsigned char>(k / 94 + 0x21);
    p[1] = static_cast<unsigned char>(k % 94 + 0x21);
    if (p[1] == 0 || p[1] == LF || p[1] == CR || p[1] == EOF_MARK) {  // a code that is no text
        p[0] = 0x22;
        p[1] = 0x2E;
        ++s.replacedCount;
    }
    return TwoByte(s, pos);
}

int SjisPass(State& s) {
    s.end = static_cast<int>(std::strlen(reinterpret_cast<char*>(s.work)));
    int pos = 0;
    while (s.work[pos] != 0 && s.work[pos] != LF) pos += Sjis2Jis(s, pos);
    if (s.kanjiShift) {
        std::memcpy(s.work + pos, KANJI_OUT, 3);
        pos += 3;
        s.kanjiShift = 0;
    }
    s.work[pos] = 0;
    return pos;
}

// The passes by mode - 1, as the engine's registry lists its modes.
int (*const PASSES[])(State&) = {SjisPass, JisPass};

}  // namespace

std::vector<unsigned char> Convert(int mode, const std::vector<unsigned char>& source, int* largestRecord,
                                   uint64_t* replacedCount) {
    if (mode < 1 || mode > static_cast<int>(sizeof PASSES / sizeof PASSES[0])) throw std::logic_error("no such mode");
    State s;
    Stream in{source};
    std::vector<unsigned char> out;
    int largest = 0;
    while (ReadChunk(s, s.work, LIMIT, in)) {
        s.carry[0] = 0;
        const int n = PASSES[mode - 1](s);
        // Checked after the pass has written, which the doubled work array leaves room for; the 2
        // is the CR LF.
        if (n + 2 > WORK_BYTES) throw std::logic_error("a chunk outgrew the work buffer");
        s.work[n] = CR;
        s.work[n + 1] = LF;
        out.insert(out.end(), s.work, s.work + n + 2);
        if (n + 2 > largest) largest = n + 2;
    }
    if (largestRecord) *largestRecord = largest;
    if (replacedCount) *replacedCount = s.replacedCount;
    return out;
}

}  // namespace reference
