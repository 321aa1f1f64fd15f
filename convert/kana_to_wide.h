// Half-width katakana widening: each JIS X 0201 katakana byte of Shift_JIS
// (0xA1-0xDF) becomes the full-width JIS X 0208 character it stands for, the
// correspondence of Unicode's compatibility (NFKC) forms, except that the
// half-width sound marks become the spacing marks (JIS 0x212B, 0x212C)
// rather than combining ones, which JIS X 0208 lacks. Inline: text of
// half-width katakana spends most of its time here.
#ifndef SLATELOAD_CONVERT_KANA_TO_WIDE_H
#define SLATELOAD_CONVERT_KANA_TO_WIDE_H

namespace {
namespace kana {

constexpr unsigned char SYMBOLS = 0x21;   // row of the punctuation and sound marks
constexpr unsigned char KATAKANA = 0x25;  // row of the katakana

constexpr unsigned char VOICED_MARK = 0xDE;
constexpr unsigned char SEMI_VOICED_MARK = 0xDF;

struct WideKana {
    unsigned char row;
    unsigned char cell;
};

// Indexed by byte - 0xA1.
inline constexpr WideKana WIDE_KANA[63] = {
    {SYMBOLS, 0x23},  {SYMBOLS, 0x56},  {SYMBOLS, 0x57},  {SYMBOLS, 0x22},   // A1-A4 。「」、
    {SYMBOLS, 0x26},  {KATAKANA, 0x72},                                      // A5-A6 ・ヲ
    {KATAKANA, 0x21}, {KATAKANA, 0x23}, {KATAKANA, 0x25}, {KATAKANA, 0x27},  // A7-AA ァィゥェ
    {KATAKANA, 0x29}, {KATAKANA, 0x63}, {KATAKANA, 0x65}, {KATAKANA, 0x67},  // AB-AE ォャュョ
    {KATAKANA, 0x43}, {SYMBOLS, 0x3C},                                       // AF-B0 ッー
    {KATAKANA, 0x22}, {KATAKANA, 0x24}, {KATAKANA, 0x26}, {KATAKANA, 0x28},  // B1-B4 アイウエ
    {KATAKANA, 0x2A}, {KATAKANA, 0x2B}, {KATAKANA, 0x2D}, {KATAKANA, 0x2F},  // B5-B8 オカキク
    {KATAKANA, 0x31}, {KATAKANA, 0x33}, {KATAKANA, 0x35}, {KATAKANA, 0x37},  // B9-BC ケコサシ
    {KATAKANA, 0x39}, {KATAKANA, 0x3B}, {KATAKANA, 0x3D}, {KATAKANA, 0x3F},  // BD-C0 スセソタ
    {KATAKANA, 0x41}, {KATAKANA, 0x44}, {KATAKANA, 0x46}, {KATAKANA, 0x48},  // C1-C4 チツテト
    {KATAKANA, 0x4A}, {KATAKANA, 0x4B}, {KATAKANA, 0x4C}, {KATAKANA, 0x4D},  // C5-C8 ナニヌネ
    {KATAKANA, 0x4E}, {KATAKANA, 0x4F}, {KATAKANA, 0x52}, {KATAKANA, 0x55},  // C9-CC ノハヒフ
    {KATAKANA, 0x58}, {KATAKANA, 0x5B}, {KATAKANA, 0x5E}, {KATAKANA, 0x5F},  // CD-D0 ヘホマミ
    {KATAKANA, 0x60}, {KATAKANA, 0x61}, {KATAKANA, 0x62}, {KATAKANA, 0x64},  // D1-D4 ムメモヤ
    {KATAKANA, 0x66}, {KATAKANA, 0x68}, {KATAKANA, 0x69}, {KATAKANA, 0x6A},  // D5-D8 ユヨラリ
    {KATAKANA, 0x6B}, {KATAKANA, 0x6C}, {KATAKANA, 0x6D}, {KATAKANA, 0x6F},  // D9-DC ルレロワ
    {KATAKANA, 0x73}, {SYMBOLS, 0x2B},  {SYMBOLS, 0x2C},                     // DD-DF ン゛゜
};

// The cell of the combined form of `kana` with `mark`, or 0 where JIS X 0208 has none.
constexpr unsigned char CombinedCell(unsigned char kana, unsigned char mark, unsigned char cell) {
    if (mark == VOICED_MARK) {
        if (kana == 0xB3) return 0x74;                                                  // ウ -> ヴ
        if (kana >= 0xB6 && kana <= 0xC4) return static_cast<unsigned char>(cell + 1);  // カ..ト -> ガ..ド
        if (kana >= 0xCA && kana <= 0xCE) return static_cast<unsigned char>(cell + 1);  // ハ..ホ -> バ..ボ
    } else if (mark == SEMI_VOICED_MARK) {
        if (kana >= 0xCA && kana <= 0xCE) return static_cast<unsigned char>(cell + 2);  // ハ..ホ -> パ..ポ
    }
    return 0;
}

// The cells of the combined forms, by kana and mark (0 voiced, 1
// semi-voiced), 0 where there is none: one lookup instead of the ranges.
struct CombinedTable {
    unsigned char cell[63][2];
    constexpr CombinedTable() : cell() {
        for (int kana = 0xA1; kana <= 0xDF; ++kana) {
            const unsigned char wide = WIDE_KANA[kana - 0xA1].cell;
            const auto byte = static_cast<unsigned char>(kana);
            cell[kana - 0xA1][0] = CombinedCell(byte, VOICED_MARK, wide);
            cell[kana - 0xA1][1] = CombinedCell(byte, SEMI_VOICED_MARK, wide);
        }
    }
};
inline constexpr CombinedTable COMBINED;

}  // namespace kana

// Converts the half-width katakana p[0] (0xA1-0xDF) to its 7-bit JIS X 0208
// code at code[0], code[1], folding a following sound mark p[1] into
// the character where JIS X 0208 has the combined form. Returns the number of
// input bytes taken: 2 when the mark was folded in, else 1.
inline int Kana2Wide(const unsigned char* p, unsigned char* code) {
    const kana::WideKana wide = kana::WIDE_KANA[p[0] - 0xA1];
    const bool mark = p[1] == kana::VOICED_MARK || p[1] == kana::SEMI_VOICED_MARK;
    const unsigned char combined = mark ? kana::COMBINED.cell[p[0] - 0xA1][p[1] - kana::VOICED_MARK] : 0;
    code[0] = wide.row;
    code[1] = combined != 0 ? combined : wide.cell;
    return combined != 0 ? 2 : 1;
}

}  // namespace

#endif
