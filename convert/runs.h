// The run helpers of the passes, written once over a kernel's scans: a run
// of text copied as it stands, and a run of two-byte codes converted by the
// vector arithmetic, a vector at a time.
#ifndef SLATELOAD_CONVERT_RUNS_H
#define SLATELOAD_CONVERT_RUNS_H

#include <cstddef>

#include "text_bytes.h"

// The passes' inner routines are inlined into the driver, so that the cursors
// and the shift state stay in registers across a line.
#if defined(__GNUC__)
#define SLATELOAD_INLINE inline __attribute__((always_inline))
#else
#define SLATELOAD_INLINE inline
#endif

namespace {

// What ends the text a pass converts: in a chunk, the NUL behind it or in it
// (a chunk holds no LF, and no step makes one); in a direct line, its line
// end too.
template <bool DIRECT>
inline bool EndsText(unsigned char b) {
    return DIRECT ? IsTextEnd(b) : (b == NUL || b == LF);
}

// Copies the run of text at p to `out` a vector at a time, up to the
// first byte for which `ends` is true or up to `stop` at least; returns the
// run's end, which can lie past `stop`. The scan flags the bytes that may end
// a run (those from 0x80 up and the controls but TAB) and the walk looks only
// at those. The run ends at the NUL behind the chunk or the buffer at the
// latest, so the vectors read stay within the buffer's padding; what is
// written behind the run (PASS_OVERRUN) is overwritten by what follows it.
template <class Scan>
SLATELOAD_INLINE const unsigned char* CopyTextRun(const unsigned char* p, const unsigned char* stop, unsigned char* out,
                                                  const bool (&ends)[256]) {
    const unsigned char* runEnd = p;
    for (;;) {
        Scan::Copy(out + (runEnd - p), runEnd);
        const typename Scan::Mask breaks = Scan::RunBreaks(runEnd);
        if (breaks == 0) {
            runEnd += Scan::WIDTH;
        } else {
            runEnd += Scan::First(breaks);
            if (ends[*runEnd]) return runEnd;
            ++runEnd;  // a control byte of the text: the vector copied it
        }
        if (runEnd >= stop) return runEnd;
    }
}

// Converts the two-byte codes of a run that a kernel's vector arithmetic
// takes, a vector at a time: BREAKS flags the bytes of a vector that are
// no part of a whole pair of the mode, CONVERT converts a vector's pairs. Stops
// short of `stop` as the pairs one at a time would: only pairs that start
// before it are taken.
template <class Scan, auto BREAKS, auto CONVERT>
SLATELOAD_INLINE void VectorPairs(const unsigned char*& p, const unsigned char* stop, unsigned char*& out) {
    if (p >= stop) return;
    const unsigned char* const start = p;
    for (;;) {
        const ptrdiff_t taken = Scan::Before(BREAKS(p)) & ~1;  // whole pairs
        CONVERT(p, out);
        p += taken;
        out += taken;
        if (taken < Scan::WIDTH || p >= stop) break;
    }
    const ptrdiff_t allowed = (stop - start + 1) & ~1;  // the pairs that start before `stop`
    if (p - start > allowed) {
        out -= (p - start) - allowed;
        p = start + allowed;
    }
}

}  // namespace

#endif
