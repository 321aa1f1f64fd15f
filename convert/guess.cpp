#include "guess.h"

#include <cstring>

namespace {

// The sets a JIS text selects. SO selects the katakana until SI, over
// whatever the last escape sequence selected.
constexpr uint8_t JIS_ASCII = 0;
constexpr uint8_t JIS_TWO_BYTE = 1;
constexpr uint8_t JIS_KANA = 2;
constexpr uint8_t JIS_SHIFTED_OUT = 4;

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

// How Japanese a character looks, by its place on the JIS X 0208 grid (rows
// and cells from 1; Shift_JIS lead bytes F0-FC give rows 95-120). Real text
// scores high; Shift_JIS read as EUC-JP, or EUC-JP read as Shift_JIS, lands
// mostly in the second level of kanji, the vendors' rows and the empty ones.
constexpr int EMPTY = -4;
int RowScore(int row, int cell) {
    auto within = [cell](int first, int last) { return cell >= first && cell <= last; };
    switch (row) {
    case 1: return 3;  // 、。 and the other punctuation
    case 2:
        return within(1, 14) || within(26, 33) || within(42, 48) || within(60, 74) || within(82, 89) || cell == 94
                   ? 1
                   : EMPTY;
    case 3: return within(16, 25) || within(33, 58) || within(65, 90) ? 2 : EMPTY;  // full-width digits, letters
    case 4: return cell <= 83 ? 4 : EMPTY;                                          // hiragana
    case 5: return cell <= 86 ? 4 : EMPTY;                                          // katakana
    case 6: return within(1, 24) || within(33, 56) ? 0 : EMPTY;                     // Greek
    case 7: return within(1, 33) || within(49, 81) ? 0 : EMPTY;                     // Cyrillic
    case 8: return cell <= 32 ? 0 : EMPTY;                                          // box drawing
    case 13: return -1;  // NEC's special characters (code page 932)
    default: break;
    }
    if (row >= 16 && row <= 46) return 3;  // the first level of kanji, the common ones
    if (row == 47) return cell <= 51 ? 3 : EMPTY;
    if (row >= 48 && row <= 83) return 0;  // the second level
    if (row == 84) return cell <= 6 ? 0 : EMPTY;
    if (row >= 89 && row <= 92) return -2;  // NEC's selection of IBM's extensions
    if (row >= 95) return -3;               // user-defined, and IBM's extensions
    return EMPTY;                           // rows 9-12, 14, 15, 85-88, 93, 94
}
constexpr int HALF_WIDTH_KANA_SCORE = 1;

// JIS X 0212, EUC-JP's 8F and two bytes, by its row: its accented Latin
// letters, Greek, Cyrillic and symbols (rows 2, 6, 7, 9-11) are what an
// EUC-JP text has it for; its kanji (rows 16-77) are rare. Read as
// Shift_JIS, 8F and the next byte are a common kanji (rows 29 and 30), which
// the score of the letters outweighs.
int SupplementaryScore(int row) {
    if (row == 2 || row == 6 || row == 7 || (row >= 9 && row <= 11)) return 5;
    if (row >= 16 && row <= 77) return 0;
    return EMPTY;
}

bool IsSjisTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsEucByte(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// Shift_JIS lead (81-9F, E0-FC) and trail (40-7E, 80-FC) to a row and cell:
// two rows per lead byte, 188 trail bytes, 0x7F skipped.
int SjisScore(unsigned char lead, unsigned char trail) {
    const int pairIndex = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
    const int t = (trail > 0x7F ? trail - 1 : trail) - 0x40;
    return RowScore(2 * pairIndex + 1 + t / 94, t % 94 + 1);
}

void ScanUtf8(CandidateState* c, const unsigned char* text, size_t length) {
    // pending: continuation bytes still wanted; first and second: the range
    // the next one must lie in (narrower after E0, ED, F0 and F4).
    for (size_t i = 0; i < length && c->valid; ++i) {
        const unsigned char b = text[i];
        if (c->pending > 0) {
            if (b < c->first || b > c->second) {
                c->valid = false;
                break;
            }
            c->first = 0x80;
            c->second = 0xBF;
            if (--c->pending == 0) ++c->wideSeen;
            continue;
        }
        if (b < 0x80) continue;
        c->first = 0x80;
        c->second = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            c->pending = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c->pending = 2;
            if (b == 0xE0) c->first = 0xA0;   // no overlong form
            if (b == 0xED) c->second = 0x9F;  // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            c->pending = 3;
            if (b == 0xF0) c->first = 0x90;
            if (b == 0xF4) c->second = 0x8F;  // nothing past U+10FFFF
        } else {
            c->valid = false;
        }
    }
}

void ScanShiftJis(CandidateState* c, const unsigned char* text, size_t length) {
    for (size_t i = 0; i < length && c->valid; ++i) {
        const unsigned char b = text[i];
        if (c->pending > 0) {
            if (!IsSjisTrail(b)) {
                c->valid = false;
                break;
            }
            c->pending = 0;
            c->score += c->first >= 0xF0 ? RowScore(95, 1) : SjisScore(c->first, b);
            ++c->wideSeen;
        } else if (b < 0x80) {
            continue;
        } else if (b >= 0xA1 && b <= 0xDF) {
            c->score += HALF_WIDTH_KANA_SCORE;
            ++c->wideSeen;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            c->pending = 1;
            c->first = b;
        } else {
            c->valid = false;  // 80, A0, FD-FF
        }
    }
}

void ScanEucJp(CandidateState* c, const unsigned char* text, size_t length) {
    // pending: bytes of the character seen; first: its first byte (8E, 8F or
    // a row byte), second: the row byte after 8F.
    for (size_t i = 0; i < length && c->valid; ++i) {
        const unsigned char b = text[i];
        if (c->pending == 0) {
            if (b < 0x80) continue;
            if (b != 0x8E && b != 0x8F && !IsEucByte(b)) {
                c->valid = false;
                break;
            }
            c->pending = 1;
            c->first = b;
            continue;
        }
        if (c->first == 0x8E) {
            if (b < 0xA1 || b > 0xDF) {
                c->valid = false;
                break;
            }
            c->score += HALF_WIDTH_KANA_SCORE;
        } else if (!IsEucByte(b)) {
            c->valid = false;
            break;
        } else if (c->first == 0x8F && c->pending == 1) {
            c->pending = 2;
            c->second = b;
            continue;
        } else if (c->first == 0x8F) {
            c->score += SupplementaryScore(c->second - 0xA0);
        } else {
            c->score += RowScore(c->first - 0xA0, b - 0xA0);
        }
        c->pending = 0;
        ++c->wideSeen;
    }
}

// An escape sequence of JIS text, all of its bytes seen (fourth is 0 for
// one of three): the set it selects, or -1 when it is none this guesser knows.
int JisEscapeSet(unsigned char second, unsigned char third, unsigned char fourth, int setNow) {
    if (second == '(' && (third == 'B' || third == 'J' || third == 'H')) return JIS_ASCII;
    if (second == '(' && third == 'I') return JIS_KANA;
    if (second == '$' && (third == '@' || third == 'B')) return JIS_TWO_BYTE;
    if (second == '$' && third == '(' && fourth != 0 && std::strchr("@BDOPQ", fourth) != nullptr)
        return JIS_TWO_BYTE;                           // JIS X 0208, 0212 and 0213 designated to G0
    if (second == '&' && third == '@') return setNow;  // announces the 1990 revision, selects nothing
    return -1;
}

void ScanJis(GuessState* state, const unsigned char* text, size_t length) {
    CandidateState* const c = &state->jis;
    // pending: bytes of an escape sequence seen (ESC is the first); first and
    // second: its second and third bytes.
    for (size_t i = 0; i < length && c->valid; ++i) {
        const unsigned char b = text[i];
        if (b >= 0x80) {
            c->valid = false;
            break;
        }
        if (c->pending > 0) {
            int set = -1;
            if (c->pending == 1) {
                c->first = b;
                c->pending = 2;
                continue;
            }
            if (c->pending == 2 && c->first == '$' && b == '(') {
                c->second = b;
                c->pending = 3;
                continue;
            }
            set = c->pending == 2 ? JisEscapeSet(c->first, b, 0, state->jisSet & 3)
                                  : JisEscapeSet(c->first, c->second, b, state->jisSet & 3);
            if (set < 0) {
                c->valid = false;
                break;
            }
            if (set != JIS_ASCII) ++c->wideSeen;
            state->jisSet = static_cast<uint8_t>((state->jisSet & JIS_SHIFTED_OUT) | set);
            c->pending = 0;
            continue;
        }
        const bool pairOpen = state->jisPairFirst != 0;
        if (b == ESC || b == SO || b == SI) {
            if (pairOpen) {
                c->valid = false;
                break;
            }
            if (b == ESC) {
                c->pending = 1;
            } else if (b == SO) {
                state->jisSet |= JIS_SHIFTED_OUT;
                ++c->wideSeen;
            } else {
                state->jisSet &= static_cast<uint8_t>(~JIS_SHIFTED_OUT);
            }
            continue;
        }
        const int set = (state->jisSet & JIS_SHIFTED_OUT) != 0 ? JIS_KANA : state->jisSet & 3;
        if (set == JIS_TWO_BYTE) {
            if (b >= 0x21 && b <= 0x7E) {
                state->jisPairFirst = pairOpen ? 0 : b;
            } else if (pairOpen || b == 0x7F) {
                c->valid = false;  // half a code, or DEL among codes
            }
        } else if (set == JIS_KANA && b >= 0x60 && b != 0x7F) {
            c->valid = false;  // the katakana set is 0x21-0x5F
        }
    }
}

void CountLineEnds(GuessState* state, const unsigned char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = text[i];
        if (b == '\n') {
            if (state->afterCr) ++state->crLfCount;
            else ++state->lfCount;
            state->afterCr = false;
        } else {
            if (state->afterCr) ++state->crCount;
            state->afterCr = b == '\r';
        }
    }
}

}  // namespace

void StartGuess(GuessState* state) {
    std::memset(state, 0, sizeof *state);
    state->utf8.valid = state->shiftJis.valid = state->eucJp.valid = state->jis.valid = true;
}

void GuessMore(GuessState* state, const unsigned char* text, size_t length) {
    if (length == 0) return;
    if (!state->sawNul && std::memchr(text, 0, length) != nullptr) state->sawNul = true;
    if (!state->sawHighByte) {
        for (size_t i = 0; i < length; ++i) {
            if (text[i] >= 0x80) {
                state->sawHighByte = true;
                break;
            }
        }
    }
    CountLineEnds(state, text, length);
    if (state->sawHighByte) {
        state->jis.valid = false;
        ScanUtf8(&state->utf8, text, length);
        ScanShiftJis(&state->shiftJis, text, length);
        ScanEucJp(&state->eucJp, text, length);
    } else {
        // Until a byte of 0x80 or more comes, UTF-8, Shift_JIS and EUC-JP are
        // between characters, where 7-bit bytes leave them as they are.
        ScanJis(state, text, length);
    }
}

EncodingGuess FinishGuess(const GuessState* state, GuessEnd end) {
    EncodingGuess guess{GuessedEncoding::UNKNOWN, LineEnds::NONE};
    const uint64_t cr = state->crCount + (state->afterCr && end == GuessEnd::WHOLE_TEXT ? 1 : 0);
    const int kinds = (state->lfCount > 0) + (state->crLfCount > 0) + (cr > 0);
    if (kinds > 1) guess.lineEnds = LineEnds::MIXED;
    else if (state->lfCount > 0) guess.lineEnds = LineEnds::LF;
    else if (state->crLfCount > 0) guess.lineEnds = LineEnds::CRLF;
    else if (cr > 0) guess.lineEnds = LineEnds::CR;

    // A character cut at the end of the whole text is an error; at the end
    // of a prefix it is where the prefix stopped.
    const bool whole = end == GuessEnd::WHOLE_TEXT;
    auto holds = [whole](const CandidateState& c) { return c.valid && (!whole || c.pending == 0); };
    if (state->sawNul) return guess;
    if (!state->sawHighByte) {
        const bool jisWhole = holds(state->jis) && (!whole || state->jisPairFirst == 0);
        if (state->jis.wideSeen == 0) guess.encoding = GuessedEncoding::ASCII;
        else if (jisWhole) guess.encoding = GuessedEncoding::JIS;
        return guess;
    }
    if (holds(state->utf8)) {
        guess.encoding = GuessedEncoding::UTF_8;
        return guess;
    }
    const bool sjis = holds(state->shiftJis);
    const bool euc = holds(state->eucJp);
    if (sjis && euc) {
        // Ties go to Shift_JIS, the text this system was made for.
        guess.encoding =
            state->eucJp.score > state->shiftJis.score ? GuessedEncoding::EUC_JP : GuessedEncoding::SHIFT_JIS;
    } else if (sjis) {
        guess.encoding = GuessedEncoding::SHIFT_JIS;
    } else if (euc) {
        guess.encoding = GuessedEncoding::EUC_JP;
    }
    return guess;
}

EncodingGuess GuessEncoding(const unsigned char* text, size_t length) {
    GuessState state;
    StartGuess(&state);
    GuessMore(&state, text, length);
    return FinishGuess(&state, GuessEnd::WHOLE_TEXT);
}

const char* EncodingName(GuessedEncoding encoding) {
    switch (encoding) {
    case GuessedEncoding::ASCII: return "ascii";
    case GuessedEncoding::SHIFT_JIS: return "shift_jis";
    case GuessedEncoding::JIS: return "jis";
    case GuessedEncoding::EUC_JP: return "euc-jp";
    case GuessedEncoding::UTF_8: return "utf-8";
    case GuessedEncoding::UNKNOWN: break;
    }
    return "unknown";
}

const char* LineEndsName(LineEnds lineEnds) {
    switch (lineEnds) {
    case LineEnds::LF: return "LF";
    case LineEnds::CRLF: return "CRLF";
    case LineEnds::CR: return "CR";
    case LineEnds::MIXED: return "mixed";
    case LineEnds::NONE: break;
    }
    return "none";
}
