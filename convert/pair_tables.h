// The tables of the two-byte runs, one entry for every pair of bytes: the
// output code of each pair, read with one 16-bit load. They are built at
// compile time from the code grid's arithmetic (code_grid.h) and defined once, in pair_tables.cpp, for every kernel.
#ifndef SLATELOAD_CONVERT_PAIR_TABLES_H
#define SLATELOAD_CONVERT_PAIR_TABLES_H

struct PairCodeTable {
    unsigned char code[256 * 256][2];  // indexed by first byte + 256 * second byte
};

// The JIS code of every Shift_JIS pair of the common kind, a lead byte up to
// 0xEF and a trail byte from 0x40; 0 0 for every other pair.
extern const PairCodeTable SJIS_TO_JIS_PAIRS;

// The Shift_JIS code of every code of the JIS X 0208 grid, both bytes
// 0x21-0x7E; 0 0 for every other pair.
extern const PairCodeTable JIS_TO_SJIS_PAIRS;

#endif
