// The DLL's two conversions, in the order of their numbers, as the kernels'
// table lists their passes (kernel_table.h's MODES).
#include "mode_conversions.h"

#include "kernel_registry.h"
#include "slateload.h"

namespace {

using encodings::EncodingId;
using encodings::JoinTraits;

constexpr LineRules DLL_LINE_RULES = {CHUNK_LIMIT, true, true, true, false};
constexpr LineRules DLL_LINE_RULES_WIDENING = {CHUNK_LIMIT, true, true, true, true};

// Shift_JIS to 7-bit JIS. The densest line is a half-width katakana and its
// LF, two bytes: ESC $ B and its code, ESC ( B, CR LF (DensestRecord(1)). A
// source of single bytes has no shift state; the user-defined area and the
// bytes that are no text become the geta mark, counted.
constexpr JoinTraits SJIS_TO_JIS_TRAITS = {static_cast<unsigned>(DensestRecord(1) + 1) / 2, false, true};

// 7-bit JIS to Shift_JIS: a lone LF becomes CR LF, and a byte that is no
// text the geta mark's two bytes, counted; every other byte gives at most
// one. A line of such bytes longer than a chunk writes CR LF behind each
// chunk as well, a little over two bytes a byte: three bounds it. The sets
// that escapes and shift codes select last across lines.
constexpr JoinTraits JIS_TO_SJIS_TRAITS = {3, true, true};

constexpr ModeConversion MODE_CONVERSIONS[MODE_COUNT] = {
    {SLATELOAD_MODE_SJIS_TO_JIS, EncodingId::SHIFT_JIS, EncodingId::JIS, DLL_LINE_RULES_WIDENING, SJIS_TO_JIS_TRAITS},
    {SLATELOAD_MODE_JIS_TO_SJIS, EncodingId::JIS, EncodingId::SHIFT_JIS, DLL_LINE_RULES, JIS_TO_SJIS_TRAITS},
};

constexpr bool NumberedInOrder() {
    for (int i = 0; i < MODE_COUNT; ++i) {
        if (MODE_CONVERSIONS[i].mode != i + 1) return false;
    }
    return true;
}
static_assert(NumberedInOrder(), "the conversions are numbered 1 to MODE_COUNT, as the kernels' passes are");

}  // namespace

const ModeConversion* ConversionOfMode(int32_t mode) {
    return mode >= 1 && mode <= MODE_COUNT ? &MODE_CONVERSIONS[mode - 1] : nullptr;
}
