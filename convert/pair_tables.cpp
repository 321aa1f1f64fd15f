// The pair tables, built by the constant evaluator from the passes' own arithmetic.
#include "pair_tables.h"

#include "jis_to_sjis.h"
#include "sjis_to_jis.h"

namespace {

constexpr PairCodeTable SjisToJisPairs() {
    PairCodeTable table{};
    for (int s1 = 0; s1 < 256; ++s1) {
        if (sjis::PAIR.row[s1] == 0) continue;                  // no lead byte
        if (s1 >= sjis::FIRST_LEAD_BEYOND_GRID) continue;       // left to PutBeyondGrid
        for (int s2 = 0x40; s2 < 256; ++s2) {
            const auto lead = static_cast<unsigned char>(s1), trail = static_cast<unsigned char>(s2);
            sjis::PutCharacter(lead, trail, table.code[s1 + 256 * s2]);
        }
    }
    return table;
}

constexpr PairCodeTable JisToSjisPairs() {
    PairCodeTable table{};
    for (unsigned row = 0; row < 94; ++row) {
        for (unsigned cell = 0; cell < 94; ++cell) {
            jis::PutCode(row, cell, table.code[row + 0x21 + 256 * (cell + 0x21)]);
        }
    }
    return table;
}

}  // namespace

constexpr PairCodeTable SJIS_TO_JIS_PAIRS = SjisToJisPairs();
constexpr PairCodeTable JIS_TO_SJIS_PAIRS = JisToSjisPairs();
