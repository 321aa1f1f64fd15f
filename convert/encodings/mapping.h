// Lookups between the grid and Unicode under a mapping, and the fold of
// IBM's extensions onto their first twins for the encodings that lack them.
#ifndef SLATELOAD_CONVERT_ENCODINGS_MAPPING_H
#define SLATELOAD_CONVERT_ENCODINGS_MAPPING_H

#include "../cp932_twins.h"
#include "unicode_tables.h"
#include "units.h"

namespace encodings {

// The grid's characters as UTF-8, made from a forward table when the
// engine is compiled: one lookup and one store per character written.
struct GridUtf8Table {
    Utf8Code codes[GRID_POINTERS];
};

constexpr GridUtf8Table MakeGridUtf8Table(const uint16_t* gridToUnicode) {
    GridUtf8Table table{};
    for (unsigned pointer = 0; pointer < GRID_POINTERS; ++pointer) {
        const unsigned scalar = gridToUnicode[pointer];
        Utf8Code& code = table.codes[pointer];
        if (scalar == 0) {
            code = Utf8Code{{0, 0, 0}, 0};
        } else if (scalar < 0x80) {
            code = Utf8Code{{static_cast<unsigned char>(scalar), 0, 0}, 1};
        } else if (scalar < 0x800) {
            code = Utf8Code{
                {static_cast<unsigned char>(0xC0 | scalar >> 6), static_cast<unsigned char>(0x80 | (scalar & 0x3F)), 0},
                2};
        } else {
            code = Utf8Code{{static_cast<unsigned char>(0xE0 | scalar >> 12),
                             static_cast<unsigned char>(0x80 | (scalar >> 6 & 0x3F)),
                             static_cast<unsigned char>(0x80 | (scalar & 0x3F))},
                            3};
        }
    }
    return table;
}

inline constexpr GridUtf8Table WINDOWS_GRID_UTF8 = MakeGridUtf8Table(WINDOWS_GRID_TO_UNICODE);
inline constexpr GridUtf8Table JIS_GRID_UTF8 = MakeGridUtf8Table(JIS_GRID_TO_UNICODE);

// Each pointer's row - 1 and cell - 1, for the encodings that write them
// (EUC-JP, 7-bit JIS): a load where a division by 94 was.
struct GridRowsAndCells {
    unsigned char rowAndCell[GRID_POINTERS][2];
};

constexpr GridRowsAndCells MakeGridRowsAndCells() {
    GridRowsAndCells table{};
    for (unsigned pointer = 0; pointer < GRID_POINTERS; ++pointer) {
        table.rowAndCell[pointer][0] = static_cast<unsigned char>(pointer / CELLS);
        table.rowAndCell[pointer][1] = static_cast<unsigned char>(pointer % CELLS);
    }
    return table;
}

inline constexpr GridRowsAndCells GRID_ROWS_AND_CELLS = MakeGridRowsAndCells();

// Windows reads ESC ( J as ASCII; the JIS standard (and Python's iso2022_jp) as JIS X 0201 Roman.
inline constexpr Mapping WINDOWS_MAPPING{WINDOWS_GRID_TO_UNICODE, WINDOWS_GRID_UTF8.codes, WINDOWS_UNICODE_PAGES,
                                         false};
inline constexpr Mapping JIS_MAPPING{JIS_GRID_TO_UNICODE, JIS_GRID_UTF8.codes, JIS_UNICODE_PAGES, true};

// The character of a pointer, 0 where the mapping has none.
inline uint32_t UnicodeOf(const Mapping& mapping, unsigned pointer) { return mapping.gridToUnicode[pointer]; }

// The pointer + 1 that the mapping writes a character as, 0 where it has none.
inline unsigned GridPointerOf(const Mapping& mapping, uint32_t scalar) {
    if (scalar > 0xFFFF) return 0;
    return UNICODE_PAGES[mapping.unicodePages[scalar >> 8]][scalar & 0xFF];
}

// The JIS X 0212 pointer + 1 (row - 1) * 94 + (cell - 1) of a character, 0 where it has none.
inline unsigned JisX0212PointerOf(uint32_t scalar) {
    if (scalar > 0xFFFF) return 0;
    return UNICODE_PAGES[JIS_X_0212_UNICODE_PAGES[scalar >> 8]][scalar & 0xFF];
}

// For the encodings of rows 1-94: an IBM extension becomes its first twin
// there, where the twin reads as the same character under the mapping; a
// pointer of the user-defined area, or an IBM extension without such a
// twin, gives GRID_POINTERS (no place).
inline unsigned FoldOntoJisRows(const Mapping& mapping, unsigned pointer) {
    if (pointer < JIS_X_0208_POINTERS) return pointer;
    if (pointer < IBM_EXTENSIONS_FIRST) return GRID_POINTERS;
    const unsigned within = pointer - IBM_EXTENSIONS_FIRST;  // lead FA-FC, 188 trail bytes each
    const unsigned lead = within / 188;
    const unsigned trail = within % 188;
    const unsigned trailByte = trail + (trail < 0x3F ? 0x40 : 0x41);
    const unsigned twin = IBM_EXTENSION_TWINS[lead][trailByte - IBM_EXTENSION_FIRST_TRAIL];
    if (twin == 0) return GRID_POINTERS;
    const unsigned folded = ((twin >> 8) - 0x21) * CELLS + ((twin & 0xFF) - 0x21);
    const uint32_t character = UnicodeOf(mapping, pointer);
    if (UnicodeOf(mapping, folded) == character) return folded;
    // The first twin is of JIS X 0208, which the jis mapping reads otherwise
    // (FA54 and 224C): the next twin, in NEC's selection, is the one. Rare
    // enough to be looked for.
    for (unsigned next = 88 * CELLS; next < 92 * CELLS; ++next)
        if (UnicodeOf(mapping, next) == character) return next;
    return GRID_POINTERS;
}

}  // namespace encodings

#endif
