// The shuffle rows of the blocks of both modes for whole groups of 8 bytes
// with lone line ends (blocks.h says how they are used): too large to
// compile into every kernel, they are built at compile time and defined
// once, in group_tables.cpp.
//
// A group's row depends on two masks of its 8 bytes, the first byte lowest:
// what goes in before a byte (mode 1) or which bytes are dropped (mode 2),
// and which bytes are lone line ends (an LF with no CR before it, a CR with
// no LF behind it), each of which comes out as CR LF. The rows cover groups
// with at most two lone line ends, which is every group of text with CR LF
// line ends and all but about one in a thousand of text with LF ones; the
// pattern of the lone line ends picks one of LINE_END_PATTERNS tables of
// rows, and the other mask the row in it.
#ifndef SLATELOAD_CONVERT_GROUP_TABLES_H
#define SLATELOAD_CONVERT_GROUP_TABLES_H

constexpr int GROUP_BYTES = 8;
constexpr int LINE_END_PATTERNS = 1 + GROUP_BYTES + GROUP_BYTES * (GROUP_BYTES - 1) / 2;  // none, one, two
constexpr unsigned char MANY_LINE_ENDS = 0xFF;  // a group's pattern where it has three lone line ends or more

// Where the rows draw from: the group's bytes are 0-7, and 8-15 the 8 bytes
// the kernel puts behind them: ESC, two middle bytes of escape sequences
// (for mode 1 those of the group's first and second sequence), 'B', CR and
// LF.
constexpr int FROM_ESC = 8, FROM_FIRST = 9, FROM_SECOND = 10, FROM_B = 11, FROM_CR = 12, FROM_LF = 13;

struct LineEndPatternTable {
    unsigned char pattern[256];                 // by the mask of lone line ends: its pattern, or MANY_LINE_ENDS
    unsigned char lineEnds[LINE_END_PATTERNS];  // by pattern: the mask
    constexpr LineEndPatternTable() : pattern(), lineEnds() {
        int next = 0;
        for (int mask = 0; mask < 256; ++mask) {
            const int count = __builtin_popcount(static_cast<unsigned>(mask));
            pattern[mask] = count <= 2 ? static_cast<unsigned char>(next) : MANY_LINE_ENDS;
            if (count <= 2) lineEnds[next++] = static_cast<unsigned char>(mask);
        }
    }
};
constexpr LineEndPatternTable LINE_END_PATTERN_TABLE;

// Mode 1: for each byte b of the group, [ESC x B if an escape goes in before
// it] (CR LF if a lone line end, else b), the sequences alternating from the
// first (FROM_FIRST) on. At most 28 bytes: an escape goes in before at most
// two of any three bytes in a row, 6 in a group; rows that text cannot
// give (and would not fit) stay zero.
//
//   length = 8 + 3 * popcount(escapes) + popcount(lone line ends)
struct LineEndEscapeTable {
    alignas(32) unsigned char control[LINE_END_PATTERNS][256][32];
    constexpr LineEndEscapeTable() : control() {
        for (int pattern = 0; pattern < LINE_END_PATTERNS; ++pattern) {
            const int lineEnds = LINE_END_PATTERN_TABLE.lineEnds[pattern];
            for (int escapes = 0; escapes < 256; ++escapes) {
                const int length = GROUP_BYTES + 3 * __builtin_popcount(static_cast<unsigned>(escapes)) +
                                   __builtin_popcount(static_cast<unsigned>(lineEnds));
                if (length > 32) continue;
                unsigned char* const to = control[pattern][escapes];
                bool first = true;
                int n = 0;
                for (int at = 0; at < GROUP_BYTES; ++at) {
                    if ((escapes >> at) & 1) {
                        to[n++] = FROM_ESC;
                        to[n++] = first ? FROM_FIRST : FROM_SECOND;
                        to[n++] = FROM_B;
                        first = !first;
                    }
                    if ((lineEnds >> at) & 1) {
                        to[n++] = FROM_CR;
                        to[n++] = FROM_LF;
                    } else {
                        to[n++] = static_cast<unsigned char>(at);
                    }
                }
            }
        }
    }
};

// Mode 2: for each byte b of the group, nothing if dropped, (CR LF if a lone
// line end, else b). A lone line end is never a dropped byte.
//
//   length = 8 - popcount(dropped) + popcount(lone line ends)
struct LineEndDropTable {
    alignas(16) unsigned char control[LINE_END_PATTERNS][256][16];
    constexpr LineEndDropTable() : control() {
        for (int pattern = 0; pattern < LINE_END_PATTERNS; ++pattern) {
            const int lineEnds = LINE_END_PATTERN_TABLE.lineEnds[pattern];
            for (int dropped = 0; dropped < 256; ++dropped) {
                unsigned char* const to = control[pattern][dropped];
                int n = 0;
                for (int at = 0; at < GROUP_BYTES; ++at) {
                    if ((dropped >> at) & 1) continue;
                    if ((lineEnds >> at) & 1) {
                        to[n++] = FROM_CR;
                        to[n++] = FROM_LF;
                    } else {
                        to[n++] = static_cast<unsigned char>(at);
                    }
                }
            }
        }
    }
};

extern const LineEndEscapeTable LINE_END_ESCAPES;
extern const LineEndDropTable LINE_END_DROPS;

#endif
