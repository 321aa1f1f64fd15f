// How a kernel's file builds its table: every mode of MODES, the step set of
// each compiled through the loop (line_driver.h) over the kernel's vector
// traits. A kernel is its traits and one line here per file:
//
//   SLATELOAD_DEFINE_KERNEL(avx2, Avx2Vector)   where the compiler targets it
//   SLATELOAD_KERNEL_LEFT_OUT(avx2)             elsewhere
#ifndef SLATELOAD_CONVERT_KERNEL_TABLE_H
#define SLATELOAD_CONVERT_KERNEL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "jis_to_sjis.h"
#include "kernel_registry.h"
#include "line_driver.h"
#include "sjis_to_jis.h"

namespace {

template <template <class> class... Steps>
struct ModeList {};

// The modes, in the order of their numbers: a mode is added by its step set and its name here.
constexpr ModeList<SjisToJis, JisToSjis> MODES;

// What the loop asks of a step set, checked where a kernel is built rather
// than where a template fails deep inside the loop.
template <class Steps>
constexpr bool MeetsStepSetContract() {
    using S = typename Steps::Shifts;
    using ConvertFunction =
        unsigned char* (*)(ConversionState&, unsigned char*, const unsigned char*&, unsigned char*&, S&);
    static_assert(std::is_same_v<decltype(Steps::MODE), const int32_t>, "a step set names its mode");
    static_assert(std::is_same_v<decltype(&Steps::InAscii), bool (*)(S)>, "InAscii(shifts)");
    static_assert(std::is_same_v<decltype(&Steps::ConvertCommonLines),
                                 const unsigned char* (*)(const unsigned char*, const unsigned char*, unsigned char*&,
                                                          const unsigned char*, int32_t&, S&)>,
                  "ConvertCommonLines(p, end, out, full, afterCr, shifts)");
    static_assert(std::is_same_v<decltype(&Steps::Load), S (*)(const ConversionState&)>, "Load(state)");
    static_assert(std::is_same_v<decltype(&Steps::Keep), void (*)(ConversionState&, S)>, "Keep(state, shifts)");
    static_assert(std::is_same_v<decltype(&Steps::EndRecord), void (*)(unsigned char*&, S&)>, "EndRecord(out, shifts)");
    static_assert(std::is_same_v<decltype(&Steps::template Convert<false, false>), ConvertFunction> &&
                      std::is_same_v<decltype(&Steps::template Convert<false, true>), ConvertFunction> &&
                      std::is_same_v<decltype(&Steps::template Convert<true, false>), ConvertFunction> &&
                      std::is_same_v<decltype(&Steps::template Convert<true, true>), ConvertFunction>,
                  "Convert<DIRECT, CUT>(state, p, nul, out, shifts)");
    return true;
}

// What the scans, the runs and the blocks ask of a kernel's vector traits
// (vector_*.h), checked where a kernel is built, so that traits that lack a
// member fail there with its name rather than deep inside a template (the
// members' types are the ones vector_sse2.h spells out). Every
// kernel has the scans of a run of text; VECTOR_PAIRS kernels also the pair
// arithmetic and the blocks' masks, BYTE_SHUFFLE ones the shuffle tables'
// byte shuffles, and those of 32 bytes the group rows' Shuffle16Extra.
#define SLATELOAD_TRAIT(member)               \
    template <class V, class = void>          \
    struct Has_##member : std::false_type {}; \
    template <class V>                        \
    struct Has_##member<V, std::void_t<decltype(sizeof(&V::member))>> : std::true_type {};
SLATELOAD_TRAIT(Load)
SLATELOAD_TRAIT(Store)
SLATELOAD_TRAIT(Flags)
SLATELOAD_TRAIT(First)
SLATELOAD_TRAIT(Bytes)
SLATELOAD_TRAIT(AndNot)
SLATELOAD_TRAIT(Select)
SLATELOAD_TRAIT(Equal)
SLATELOAD_TRAIT(SignedBelow)
SLATELOAD_TRAIT(Before)
SLATELOAD_TRAIT(Bits)
SLATELOAD_TRAIT(Expand)
SLATELOAD_TRAIT(Lanes)
SLATELOAD_TRAIT(And)
SLATELOAD_TRAIT(Or)
SLATELOAD_TRAIT(Xor)
SLATELOAD_TRAIT(SignedGreater)
SLATELOAD_TRAIT(UnsignedMax)
SLATELOAD_TRAIT(UnsignedMin)
SLATELOAD_TRAIT(InRange)
SLATELOAD_TRAIT(Add8)
SLATELOAD_TRAIT(Sub8)
SLATELOAD_TRAIT(Add16)
SLATELOAD_TRAIT(Sub16)
SLATELOAD_TRAIT(Equal16)
SLATELOAD_TRAIT(Greater16)
SLATELOAD_TRAIT(Shuffle32)
SLATELOAD_TRAIT(Shuffle16)
SLATELOAD_TRAIT(Shuffle16Extra)
SLATELOAD_TRAIT(ShuffleHalves)
#undef SLATELOAD_TRAIT

template <class V, class = void>
struct HasLaneShifts : std::false_type {};
template <class V>
struct HasLaneShifts<V, std::void_t<decltype(sizeof(V::template ShiftRight16<1>(std::declval<typename V::Vector>()))),
                                    decltype(sizeof(V::template ShiftLeft16<8>(std::declval<typename V::Vector>())))>>
    : std::true_type {};

template <class V>
constexpr bool MeetsVectorContract() {
    static_assert(std::is_same_v<decltype(V::WIDTH), const int>, "WIDTH: the vector's bytes");
    static_assert(std::is_same_v<decltype(V::VECTOR_PAIRS), const bool>, "VECTOR_PAIRS: the pair arithmetic is there");
    static_assert(std::is_same_v<decltype(V::BYTE_SHUFFLE), const bool>, "BYTE_SHUFFLE: the byte shuffles are there");
    static_assert(8 * sizeof(typename V::Mask) >= static_cast<size_t>(V::WIDTH), "Mask: a flag for every byte");
    static_assert(Has_Load<V>::value && Has_Store<V>::value, "Load(p), Store(p, v)");
    static_assert(Has_Flags<V>::value && Has_First<V>::value, "Flags(v), First(mask)");
    static_assert(Has_Bytes<V>::value && Has_AndNot<V>::value && Has_Equal<V>::value && Has_SignedBelow<V>::value,
                  "Bytes(b), AndNot(a, b), Equal(a, b), SignedBelow(v, c)");
    if constexpr (V::VECTOR_PAIRS) {
        static_assert(64 % V::WIDTH == 0, "a block of the blocks is whole vectors");
        static_assert(Has_Before<V>::value && Has_Bits<V>::value && Has_Expand<V>::value,
                      "Before(mask), Bits(v), Expand(bits)");
        static_assert(
            Has_Lanes<V>::value && Has_And<V>::value && Has_Or<V>::value && Has_Xor<V>::value && Has_Select<V>::value,
            "Lanes(value), And, Or, Xor, Select(mask, a, b)");
        static_assert(Has_SignedGreater<V>::value && Has_UnsignedMax<V>::value && Has_UnsignedMin<V>::value &&
                          Has_InRange<V>::value,
                      "SignedGreater, UnsignedMax, UnsignedMin, InRange(v, lo, hi)");
        static_assert(Has_Add8<V>::value && Has_Sub8<V>::value && Has_Add16<V>::value && Has_Sub16<V>::value &&
                          Has_Equal16<V>::value && Has_Greater16<V>::value && HasLaneShifts<V>::value,
                      "Add8, Sub8, Add16, Sub16, Equal16, Greater16, ShiftRight16<BITS>, ShiftLeft16<BITS>");
    }
    if constexpr (V::BYTE_SHUFFLE) {
        static_assert(Has_Shuffle32<V>::value && Has_Shuffle16<V>::value && Has_ShuffleHalves<V>::value,
                      "Shuffle32(to, group, extra, control), Shuffle16(to, group, control), ShuffleHalves(...)");
        if constexpr (V::WIDTH >= 32) {
            static_assert(Has_Shuffle16Extra<V>::value, "Shuffle16Extra(to, group, extra, control): the group rows");
        }
    }
    return true;
}

constexpr bool InNumberOrder(const int32_t (&modes)[MODE_COUNT]) {
    for (int i = 0; i < MODE_COUNT; ++i) {
        if (modes[i] != i + 1) return false;
    }
    return true;
}

template <class Traits, template <class> class... Steps>
constexpr KernelTable MakeKernelTable(ModeList<Steps...>) {
    static_assert(sizeof...(Steps) == MODE_COUNT, "MODE_COUNT counts the modes of MODES");
    static_assert(MeetsVectorContract<Traits>());
    static_assert((MeetsStepSetContract<Steps<Traits>>() && ...));
    // The passes read whole blocks past the NUL or line end that stops them:
    // the source buffer and the work buffer are padded for the widest.
    static_assert(Traits::WIDTH <= KERNEL_BLOCK_LIMIT, "a kernel's blocks stay inside the buffers' padding");
    static_assert(InNumberOrder({Steps<Traits>::MODE...}), "MODES lists the modes in the order of their numbers");
    return KernelTable{
        Traits::WIDTH,
        {ModePasses{Steps<Traits>::MODE, &ConvertLines<Steps<Traits>>, &ConvertChunk<Steps<Traits>>}...}};
}

}  // namespace

#define SLATELOAD_DEFINE_KERNEL(name, traits)                            \
    namespace {                                                          \
    constexpr KernelTable KERNEL_TABLE = MakeKernelTable<traits>(MODES); \
    }                                                                    \
    const KernelTable* KernelTable_##name() { return &KERNEL_TABLE; }

#define SLATELOAD_KERNEL_LEFT_OUT(name) \
    const KernelTable* KernelTable_##name() { return nullptr; }

#endif
