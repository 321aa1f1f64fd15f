// The pair tables, built by the constant evaluator from the code grid's arithmetic.
#include "pair_tables.h"

#include "code_grid.h"

namespace {

constexpr PairCodeTable SjisToJisPairs() {
    PairCodeTable table{};
    for (int s1 = 0; s1 < 256; ++s1) {
        if (SJIS_PAIR_PARTS.row[s1] == 0) continue;  // no lead byte
        if (s1 >= FIRST_LEAD_BEYOND_GRID) continue;  // left to the step of its own (sjis_to_jis.h)
        for (int s2 = 0x40; s2 < 256; ++s2) {
            SjisCharacterToJis(static_cast<unsigned char>(s1), static_cast<unsigned char>(s2),
                               table.code[s1 + 256 * s2]);
        }
    }
    return table;
}

constexpr PairCodeTable JisToSjisPairs() {
    PairCodeTable table{};
    for (unsigned row = 0; row < 94; ++row) {
        for (unsigned cell = 0; cell < 94; ++cell) {
            JisGridCodeToSjis(row, cell, table.code[row + 0x21 + 256 * (cell + 0x21)]);
        }
    }
    return table;
}

}  // namespace

constexpr PairCodeTable SJIS_TO_JIS_PAIRS = SjisToJisPairs();
constexpr PairCodeTable JIS_TO_SJIS_PAIRS = JisToSjisPairs();
