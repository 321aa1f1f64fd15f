// What the engine of encodings works in. A decoder reads its bytes into
// ASCII runs and these units; an encoder writes the units back. A unit is
// one character, one shift of state, or bytes that are not text.
//
// The code grid is Shift_JIS's: 120 rows of 94 cells, one pointer per code,
//
//   pointer = (row - 1) * 94 + (cell - 1)
//
// Rows 1-94 are JIS X 0208 with NEC's row 13 and NEC's selection of IBM's
// extensions (rows 89-92), the rows EUC-JP and 7-bit JIS reach; rows
// 95-114 are the user-defined area (F040-F9FC), rows 115-120 IBM's
// extensions (FA40-FC4B). Shift_JIS, EUC-JP and 7-bit JIS meet here by
// arithmetic alone; Unicode meets the grid through a mapping's tables.
#ifndef SLATELOAD_CONVERT_ENCODINGS_UNITS_H
#define SLATELOAD_CONVERT_ENCODINGS_UNITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace encodings {

constexpr unsigned CELLS = 94;
constexpr unsigned JIS_X_0208_POINTERS = 94 * CELLS;    // rows 1-94
constexpr unsigned USER_DEFINED_FIRST = 94 * CELLS;     // row 95, F040
constexpr unsigned IBM_EXTENSIONS_FIRST = 114 * CELLS;  // row 115, FA40
constexpr unsigned GETA_MARK = 1 * CELLS + 13;          // 〓, row 2 cell 14
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint32_t HALF_WIDTH_KATAKANA_FIRST = 0xFF61;  // U+FF61-FF9F: JIS X 0201 0xA1-0xDF
constexpr unsigned HALF_WIDTH_KATAKANA_COUNT = 63;

enum class UnitKind : uint8_t {
    POINTER,  // value: a pointer of the grid, to be checked against the mapping
    KANA,     // value: half-width katakana, 0-62 (JIS X 0201 0xA1-0xDF)
    SCALAR,   // value: a Unicode scalar value, not ASCII and not half-width katakana
    ASCII,    // one ASCII byte outside a run (a control byte inside a shift of 7-bit JIS)
    SHIFT,    // a change of state or a byte order mark: nothing to write
    INVALID,  // `length` bytes that are not text of the encoding
    MORE,     // the bytes end inside a character: call again with more
};

struct Unit {
    UnitKind kind;
    uint8_t length;     // source bytes taken
    uint8_t badLength;  // for a pointer the mapping leaves empty: the bytes taken as not text
    uint32_t value;
};

// A character's UTF-8 bytes and their count, 0 for none: four bytes stored
// at once, in memory order on every machine, so that writing one is a
// single store and no test of its size.
struct Utf8Code {
    unsigned char bytes[3];
    uint8_t length;
};

// The mapping between the grid and Unicode, with JIS X 0212 beside it.
struct Mapping {
    const uint16_t* gridToUnicode;  // GRID_POINTERS entries, 0 where the grid has no character
    const Utf8Code* gridToUtf8;     // the same characters as UTF-8
    const uint8_t* unicodePages;    // 256 page numbers into UNICODE_PAGES
    bool jisRoman;                  // 7-bit JIS's ESC ( J is JIS X 0201 Roman: 5C is ¥, 7E is ‾
};

constexpr uint32_t YEN_SIGN = 0x00A5;
constexpr uint32_t OVERLINE = 0x203E;

// The encoders' state: the shift that 7-bit JIS has written, a half-width
// katakana held back until the next unit shows whether a sound mark joins
// it, and what they count for the caller.
struct EncoderState {
    uint8_t shift;  // 7-bit JIS: what the text has shifted to (JisShift)
    bool kanaHeld;
    uint8_t heldKana;  // 0-62
    bool byteOrderMarkDue;
    uint64_t widened;          // half-width katakana written full-width
    uint64_t outsideJisX0208;  // 7-bit JIS codes of NEC's row 13 and rows 89-92
    uint16_t outsideFirst[8];  // the first few of those, as pointers, each once
    uint8_t outsideFirstCount;
};

// The decoders' state: the shift of 7-bit JIS, and whether a byte order
// mark may still come.
struct DecoderState {
    uint8_t shift;  // 7-bit JIS: JisShift
    bool shiftOut;  // 7-bit JIS: SO read, SI not yet
    bool atStart;   // UTF-8: no byte read yet
    bool jisRoman;  // 7-bit JIS: the mapping's jisRoman
};

// The 7-bit JIS shift states, shared by its decoder and encoder.
enum JisShift : uint8_t { JIS_ASCII = 0, JIS_KANJI = 1, JIS_KATAKANA = 2, JIS_ROMAN = 3 };

inline Unit MakeUnit(UnitKind kind, unsigned length, uint32_t value = 0, unsigned badLength = 0) {
    return Unit{kind, static_cast<uint8_t>(length), static_cast<uint8_t>(badLength), value};
}

}  // namespace encodings

#endif
