// The code grid of JIS X 0208, 94 rows by 94 cells, and the arithmetic that
// takes a two-byte code between its two spellings, both directions side by
// side. Number a JIS code (j1, j2), both bytes 0x21-0x7E, as
//
//   k = (j1 - 0x21) * 94 + (j2 - 0x21)
//
// Shift_JIS packs two rows into one lead byte of 188 trail bytes, the lead
// bytes skipping the kana bytes 0xA0-0xDF and the trail bytes skipping 0x7F:
//
//   JIS to Shift_JIS                        Shift_JIS to JIS
//   q = k / 188,  r = k % 188               L = s1 - 0x81 (s1 <= 0x9F), s1 - 0xC1 (s1 >= 0xE0)
//   s1 = q + 0x81, + 0x40 past 0x9F         T = s2, less 1 past 0x7E
//   s2 = r + 0x40, + 1 past 0x7E            k = L * 188 + T - 0x40
//                                           j1 = k / 94 + 0x21,  j2 = k % 94 + 0x21
//
// with division truncating toward zero. Invalid codes go through the same
// arithmetic and keep the bytes it gives (Shift_JIS F0 40 gives 7F 21).
//
// As 188 = 2 * 94, each division splits into a row part and a cell part.
// JIS to Shift_JIS, with row = j1 - 0x21 = 2h + o and cell = j2 - 0x21:
// q = h and r = 94o + cell. Shift_JIS to JIS, with t = T - 0x40: whenever
// k >= 0, j1 = 2L + 0x21 + floor(t / 94) and j2 = (t mod 94) + 0x21, and for
// the trail bytes 0x40-0xFC, t lies in 0-187 and floor(t / 94) is 0 or 1.
// Only L = 0 with t < 0 (lead 0x81, trail below 0x40) gives a negative k,
// where truncation makes j1 = 0x21 and j2 = t + 0x21. The pair tables and
// the kernels' vector forms below are those split forms.
#ifndef SLATELOAD_CONVERT_CODE_GRID_H
#define SLATELOAD_CONVERT_CODE_GRID_H

namespace {

inline bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Lead bytes F0-FC have no row of JIS X 0208: mode 1 gives them a step of
// their own (sjis_to_jis.h), and the pair table and the vector forms leave them.
constexpr unsigned char FIRST_LEAD_BEYOND_GRID = 0xF0;

// The parts of the Shift_JIS to JIS split, one entry per byte, so that a
// pair costs two loads instead of a division.
struct SjisPairParts {
    unsigned char row[256];    // 2L + 0x21 for lead bytes, 0 for every other byte
    signed char rowStep[256];  // floor(t / 94), for trail bytes
    unsigned char cell[256];   // (t mod 94) + 0x21, for trail bytes
    constexpr SjisPairParts() : row(), rowStep(), cell() {
        for (int s1 = 0x81; s1 <= 0xFC; ++s1) {
            if (s1 >= 0xA0 && s1 <= 0xDF) continue;  // katakana, not lead bytes: row stays 0
            const int rowPair = s1 <= 0x9F ? s1 - 0x81 : s1 - 0xC1;
            row[s1] = static_cast<unsigned char>(2 * rowPair + 0x21);
        }
        for (int s2 = 0; s2 < 256; ++s2) {
            const int t = (s2 > 0x7E ? s2 - 1 : s2) - 0x40;
            const int k = 188 + t;  // the pair's k for L = 1, never negative
            rowStep[s2] = static_cast<signed char>(k / 94 - 2);
            cell[s2] = static_cast<unsigned char>(k % 94 + 0x21);
        }
    }
};
constexpr SjisPairParts SJIS_PAIR_PARTS;

// Shift_JIS to JIS for a lead byte s1 and a trail byte from 0x40, where k is
// never negative: the split form, from which the pair table is built.
constexpr void SjisCharacterToJis(unsigned char s1, unsigned char s2, unsigned char* code) {
    code[0] = static_cast<unsigned char>(SJIS_PAIR_PARTS.row[s1] + SJIS_PAIR_PARTS.rowStep[s2]);
    code[1] = SJIS_PAIR_PARTS.cell[s2];
}

// Shift_JIS to JIS for the lead byte s1 and any trail byte s2 but NUL.
inline void SjisPairToJis(unsigned char s1, unsigned char s2, unsigned char* code) {
    if (s1 == 0x81 && s2 < 0x40) {  // negative k
        code[0] = 0x21;
        code[1] = static_cast<unsigned char>(s2 - 0x40 + 0x21);
        return;
    }
    SjisCharacterToJis(s1, s2, code);
}

// JIS to Shift_JIS for a code of the grid, row and cell 0-93: the split
// form, from which the pair table is built.
constexpr void JisGridCodeToSjis(unsigned row, unsigned cell, unsigned char* code) {
    const unsigned lead = (row >> 1) + 0x81;
    const unsigned trail = (row & 1) * 94 + cell + 0x40;
    code[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    code[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
}

// JIS to Shift_JIS for the code (j1, j2): j1 in 0x21-0x7E, j2 any byte but
// NUL, used as it stands.
inline void JisPairToSjis(unsigned char j1, unsigned char j2, unsigned char* code) {
    const int k = j1 * 94 + j2 - 3135;
    if (k < 0) {  // j1 0x21 with j2 below 0x21: q = 0 and r = k, as the division truncates
        code[0] = 0x81;
        code[1] = static_cast<unsigned char>(k + 0x40);
        return;
    }
    // From here k is not negative, and the division needs no sign correction.
    const unsigned q = static_cast<unsigned>(k) / 188;
    const unsigned r = static_cast<unsigned>(k) % 188;
    const unsigned lead = q + 0x81;
    const unsigned trail = r + 0x40;
    code[0] = static_cast<unsigned char>(lead > 0x9F ? lead + 0x40 : lead);
    code[1] = static_cast<unsigned char>(trail > 0x7E ? trail + 1 : trail);
}

// The vector forms, a pair in each 16-bit lane of the kernel's traits V (its
// first byte low), a block of pairs at a time.

// Shift_JIS to JIS on each lane, lead byte and trail byte 0x40-0xFC:
// L = (s1 ^ 0x20) - 0xA1, t = s2 - 0x40 (- 1 past 0x7E), h = t >= 94,
// j1 = 2L + 0x21 + h, j2 = t - 94h + 0x21.
template <class V>
inline void SjisPairsToJis(const unsigned char* p, unsigned char* out) {
    const typename V::Vector v = V::Load(p);
    const typename V::Vector rowPair = V::Sub16(V::And(V::Xor(v, V::Lanes(0x20)), V::Lanes(0xFF)), V::Lanes(0xA1));
    const typename V::Vector s2 = V::template ShiftRight16<8>(v);
    const typename V::Vector t = V::Add16(V::Sub16(s2, V::Lanes(0x40)), V::Greater16(s2, V::Lanes(0x7E)));
    const typename V::Vector high = V::Greater16(t, V::Lanes(93));  // all ones where h = 1
    const typename V::Vector j1 = V::Sub16(V::Add16(V::Add16(rowPair, rowPair), V::Lanes(0x21)), high);
    const typename V::Vector j2 = V::Sub16(V::Add16(t, V::Lanes(0x21)), V::And(high, V::Lanes(94)));
    V::Store(out, V::Or(V::And(j1, V::Lanes(0xFF)), V::template ShiftLeft16<8>(j2)));
}

// JIS to Shift_JIS on each lane, both bytes 0x21-0x7E: row = j1 - 0x21,
// cell = j2 - 0x21, s1 = row / 2 + 0x81 (+ 0x40 past 0x9F),
// s2 = 94 (row & 1) + cell + 0x40 (+ 1 past 0x7E).
template <class V>
inline void JisPairsToSjis(const unsigned char* p, unsigned char* out) {
    const typename V::Vector v = V::Load(p);
    const typename V::Vector row = V::Sub16(V::And(v, V::Lanes(0xFF)), V::Lanes(0x21));
    const typename V::Vector cell = V::Sub16(V::template ShiftRight16<8>(v), V::Lanes(0x21));
    typename V::Vector lead = V::Add16(V::template ShiftRight16<1>(row), V::Lanes(0x81));
    lead = V::Add16(lead, V::And(V::Greater16(lead, V::Lanes(0x9F)), V::Lanes(0x40)));
    const typename V::Vector odd = V::Equal16(V::And(row, V::Lanes(1)), V::Lanes(1));
    typename V::Vector trail = V::Add16(V::Add16(cell, V::Lanes(0x40)), V::And(odd, V::Lanes(94)));
    trail = V::Sub16(trail, V::Greater16(trail, V::Lanes(0x7E)));
    V::Store(out, V::Or(lead, V::template ShiftLeft16<8>(trail)));
}

}  // namespace

#endif
