// The scans of a block of bytes, written once over a kernel's vector traits
// (vector_*.h): which bytes may end a run of text, and which are no part of
// a run of two-byte codes of either mode. A flagged byte has its bit in the
// traits' mask; First gives the first one in memory order.
#ifndef SLATELOAD_CONVERT_SCANS_H
#define SLATELOAD_CONVERT_SCANS_H

#include "text_bytes.h"

namespace {

template <class V>
struct Scans {
    using Mask = typename V::Mask;
    static constexpr int WIDTH = V::WIDTH;
    static constexpr bool VECTOR_PAIRS = V::VECTOR_PAIRS;

    static void Copy(unsigned char* to, const unsigned char* from) { V::Store(to, V::Load(from)); }
    static int First(Mask mask) { return V::First(mask); }
    static int Before(Mask mask) { return V::Before(mask); }

    // The bytes that may end a run of text: from 0x80 up, and the controls
    // but TAB. As signed bytes, both lie below SPACE.
    static Mask RunBreaks(const unsigned char* p) {
        const typename V::Vector v = V::Load(p);
        const typename V::Vector low = V::SignedBelow(v, SPACE);
        return V::Flags(V::AndNot(V::Equal(v, V::Bytes(TAB)), low));
    }

    // Bytes outside 0x21-0x7E: where a run of JIS codes ends.
    static Mask JisPairBreaks(const unsigned char* p) {
        const typename V::Vector v = V::Load(p);
        const typename V::Vector inside =
            V::And(V::SignedGreater(v, V::Bytes(0x20)), V::SignedGreater(V::Bytes(0x7F), v));
        return static_cast<Mask>(~V::Flags(inside));
    }

    // Pairs that are no lead byte up to 0xEF with a trail byte of 0x40-0xFC,
    // in 16-bit lanes (a pair's first byte low): the bit of the first byte of
    // the first such pair, and of any later one, may be set. With bit 5
    // flipped, the lead bytes 0x81-0x9F and 0xE0-0xEF are the one range
    // 0xA1-0xCF. Lead bytes F0-FC take a step of their own.
    static Mask SjisPairBreaks(const unsigned char* p) {
        const typename V::Vector v = V::Xor(V::Load(p), V::Lanes(0x20));
        const typename V::Vector low = V::Lanes(0x40A1), high = V::Lanes(0xFCCF);
        const typename V::Vector inside =
            V::And(V::Equal(V::UnsignedMax(v, low), v), V::Equal(V::UnsignedMin(v, high), v));
        const Mask bytes = V::Flags(inside);
        constexpr Mask FIRST_BYTES = static_cast<Mask>(0x5555555555555555u);
        return ~(bytes & (bytes >> 1)) & FIRST_BYTES;
    }
};

}  // namespace

#endif
