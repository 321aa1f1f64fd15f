// The joins of the engine of encodings over the AVX2 kernel's vector traits,
// built with the flags of the registry's avx2 kernel and run where it runs.
#include <type_traits>

#include "encoding_joins.h"

#if defined(__AVX2__) && !defined(SLATELOAD_PORTABLE_ONLY)
#include "../vector_avx2.h"

namespace {

// AVX2 gathers a run's table entries eight at a time.
template <>
struct RunGathers<Avx2Vector> {
    // The pairs into UTF-8. (UTF-8's characters read in lanes, and the two
    // tables of the way back gathered, measured no faster than the readers
    // and writers of a character at a time.)
    template <class Decoder, class Encoder>
    static constexpr bool CONVERTS = std::is_same_v<Encoder, Utf8Encoder> &&
                                     (std::is_same_v<Decoder, ShiftJisDecoder> ||
                                      std::is_same_v<Decoder, EucJpDecoder>);

    static unsigned Mask8(__m256i flags) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)));
    }

    // The 32-bit entries of a table at 8 indexes, no index beyond `last`
    // (the lanes past a run hold what their bytes made).
    static __m256i Gather(const void* table, __m256i indexes, unsigned last) {
        return _mm256_i32gather_epi32(static_cast<const int*>(table),
                                      _mm256_min_epu32(indexes, _mm256_set1_epi32(static_cast<int>(last))), 4);
    }

    template <class Decoder, class Encoder>
    static unsigned Convert(const Mapping& mapping, const unsigned char* q, unsigned char*& out) {
        alignas(32) uint16_t pointers[RUN_LANES_MOST];
        const unsigned count = RunReader<Avx2Vector, Decoder>::Read(q, pointers);
        if (count == 0) return 0;
        return PointersToUtf8(mapping, pointers, count, out);
    }

    // Up to 16 grid pointers to UTF-8: the 16 entries gathered, and where
    // every one of the run is of three bytes, as in most Japanese text,
    // each entry's length byte squeezed out by a shuffle. Anything else
    // goes a character at a time.
    static unsigned PointersToUtf8(const Mapping& mapping, const uint16_t* pointers, unsigned count,
                                   unsigned char*& out) {
        const Utf8Code* const table = mapping.gridToUtf8;
        static_assert(sizeof(Utf8Code) == 4, "an entry is one 32-bit lane");
        const __m256i first =
            Gather(table, _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(pointers))),
                   GRID_POINTERS - 1);
        const __m256i second =
            Gather(table, _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(pointers + 8))),
                   GRID_POINTERS - 1);
        const __m256i lengthThree = _mm256_set1_epi32(3 << 24);
        const __m256i lengthMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        const unsigned threes = Mask8(_mm256_cmpeq_epi32(_mm256_and_si256(first, lengthMask), lengthThree)) |
                                Mask8(_mm256_cmpeq_epi32(_mm256_and_si256(second, lengthMask), lengthThree)) << 8;
        const unsigned run = (1u << count) - 1;
        if ((threes & run) != run) {
            return RunWriter<Avx2Vector, Utf8Encoder, true>::Write(mapping, pointers, count, out);
        }
        const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                                 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i a = _mm256_shuffle_epi8(first, squeeze);
        const __m256i b = _mm256_shuffle_epi8(second, squeeze);
        unsigned char* o = out;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(a, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm256_castsi256_si128(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 36), _mm256_extracti128_si256(b, 1));
        out = o + 3 * count;
        return count;
    }
};

}  // namespace

SLATELOAD_DEFINE_ENCODING_JOINS(avx2, Avx2Vector)
#else
SLATELOAD_ENCODING_JOINS_LEFT_OUT(avx2)
#endif
