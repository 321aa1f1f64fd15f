// Which of the Japanese encodings a text is in, and how its lines end.
//
// Each candidate is first held to its own rules, byte by byte:
//   - UTF-8: well-formed (no overlong form, no surrogate, nothing past
//     U+10FFFF, no sequence cut short);
//   - JIS (7-bit, ISO-2022-JP): every byte below 0x80, at least one switch
//     out of ASCII (ESC $ B, ESC $ @, ESC $ ( D/O/P/Q, ESC ( I or SO), every
//     escape sequence one of those or ESC ( B/J/H, ESC & @, and every
//     two-byte code whole (0x21-0x7E twice);
//   - Shift_JIS: single bytes 00-7F and A1-DF, lead bytes 81-9F and E0-FC
//     each followed by a trail byte 40-7E or 80-FC;
//   - EUC-JP: single bytes 00-7F, pairs A1-FE A1-FE, 8E with A1-DF,
//     8F with two of A1-FE.
// A NUL byte makes the text unknown (binary, or UTF-16). A 7-bit text without
// a switch is ASCII; one whose switches are malformed is unknown. Otherwise
// well-formed UTF-8 wins: Japanese text in Shift_JIS or EUC-JP is almost
// never well-formed UTF-8 past a few characters. Where both Shift_JIS and
// EUC-JP hold, the one whose characters look more like Japanese wins: each
// two-byte character, placed on the JIS X 0208 grid, scores by its row
// (hiragana and katakana highest, then the punctuation and the first level of
// kanji, nothing for the second level, less than nothing for half-width
// katakana, user-defined and vendor rows and the rows JIS leaves empty). Text
// in one of them read as the other lands mostly in those last rows.
//
// The text may come in pieces: StartGuess, then GuessMore for each piece,
// then FinishGuess. GuessEncoding does all three for one text in memory.
// Nothing is allocated; the state is the caller's.
#ifndef SLATELOAD_CONVERT_GUESS_H
#define SLATELOAD_CONVERT_GUESS_H

#include <cstddef>
#include <cstdint>

enum class GuessedEncoding { ASCII, SHIFT_JIS, JIS, EUC_JP, UTF_8, UNKNOWN };
enum class LineEnds { NONE, LF, CRLF, CR, MIXED };

struct EncodingGuess {
    GuessedEncoding encoding;
    LineEnds lineEnds;
};

// Whether the bytes given are the whole text, or only its first part (a
// bounded prefix of a large file): a character or escape sequence cut at the
// end of a prefix does not count against its encoding.
enum class GuessEnd { WHOLE_TEXT, PREFIX };

// One candidate's progress: whether it still holds, and the bytes of the
// character it is in the middle of.
struct CandidateState {
    bool valid;
    uint8_t pending;    // bytes of the current character (or escape sequence) seen
    uint8_t first;      // its first byte
    uint8_t second;     // its second byte
    int64_t score;      // how Japanese its characters look (Shift_JIS, EUC-JP)
    uint64_t wideSeen;  // characters beyond ASCII, or switches (JIS)
};

struct GuessState {
    CandidateState utf8;
    CandidateState shiftJis;
    CandidateState eucJp;
    CandidateState jis;
    uint8_t jisSet;        // the set a JIS text has selected (guess.cpp names them)
    uint8_t jisPairFirst;  // a two-byte code's first byte, its second awaited (0: none)
    bool sawNul;
    bool sawHighByte;
    bool afterCr;  // the last byte given was a CR
    uint64_t lfCount;
    uint64_t crLfCount;
    uint64_t crCount;
};

void StartGuess(GuessState* state);
void GuessMore(GuessState* state, const unsigned char* text, size_t length);
EncodingGuess FinishGuess(const GuessState* state, GuessEnd end);

// The guess for one whole text in memory.
EncodingGuess GuessEncoding(const unsigned char* text, size_t length);

// The names the program prints: "ascii", "shift_jis", "jis", "euc-jp",
// "utf-8", "unknown"; "none", "LF", "CRLF", "CR", "mixed".
const char* EncodingName(GuessedEncoding encoding);
const char* LineEndsName(LineEnds lineEnds);

#endif
