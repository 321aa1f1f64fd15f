// How a kernel's file builds its table: every mode of MODES, the step set of
// each compiled through the loop (line_driver.h) over the kernel's vector
// traits. A kernel is its traits and one line here per file:
//
//   SLATELOAD_DEFINE_KERNEL(avx2, Avx2Vector)   where the compiler targets it
//   SLATELOAD_KERNEL_LEFT_OUT(avx2)             elsewhere
#ifndef SLATELOAD_CONVERT_KERNEL_REGISTRY_H
#define SLATELOAD_CONVERT_KERNEL_REGISTRY_H

#include <type_traits>

#include "jis_to_sjis.h"
#include "kernels.h"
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

constexpr bool InNumberOrder(const int32_t (&modes)[MODE_COUNT]) {
    for (int i = 0; i < MODE_COUNT; ++i) {
        if (modes[i] != i + 1) return false;
    }
    return true;
}

template <class Traits, template <class> class... Steps>
constexpr KernelTable MakeKernelTable(ModeList<Steps...>) {
    static_assert(sizeof...(Steps) == MODE_COUNT, "MODE_COUNT counts the modes of MODES");
    static_assert((MeetsStepSetContract<Steps<Traits>>() && ...));
    // The passes read whole blocks past the NUL or line end that stops them:
    // the source block and the work buffer are padded for the widest.
    static_assert(Traits::BLOCK <= KERNEL_BLOCK_LIMIT, "a kernel's blocks stay inside the buffers' padding");
    static_assert(InNumberOrder({Steps<Traits>::MODE...}), "MODES lists the modes in the order of their numbers");
    return KernelTable{
        Traits::BLOCK,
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
