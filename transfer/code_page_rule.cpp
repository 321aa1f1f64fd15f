// The code page rule that ties the clipboard's text to code page 932.
#include "code_page_rule.h"

#include "jis_standard_code_points.h"
#include "loaded_bytes_mark.h"

namespace {

constexpr UINT SHIFT_JIS_CODE_PAGE = 932;

// The code page of the clipboard's CF_TEXT, the one the system converts it
// to and from Unicode by: the ANSI code page of CF_LOCALE's language, or the
// system's where there is no locale or its language has no ANSI code page.
UINT TextCodePage() {
    UINT codePage = GetACP();
    const HANDLE locale = GetClipboardData(CF_LOCALE);
    const LCID* const id = locale != nullptr && GlobalSize(locale) >= sizeof(LCID)
                               ? static_cast<const LCID*>(GlobalLock(locale))
                               : nullptr;
    if (id != nullptr) {
        DWORD number = 0;
        if (GetLocaleInfoW(*id, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number),
                           sizeof number / sizeof(WCHAR)) > 0 &&
            number != 0)
            codePage = number;
        GlobalUnlock(locale);
    }
    return codePage;
}

// The code point code page 932 has for a JIS X 0208 character that other
// programs spell with the JIS standard's code point (U+301C for 〜, say).
WCHAR CodePage932Spelling(WCHAR unit) {
    for (const JisStandardCodePoint& row : JIS_STANDARD_CODE_POINTS)
        if (unit == row.jisStandard) return static_cast<WCHAR>(row.codePage932);
    return unit;
}

// `units` UTF-16 units in a block of their own, each JIS standard code point
// spelled as code page 932 spells it; nullptr when no block can be had.
HGLOBAL SpelledFor932(const WCHAR* source, SIZE_T units, Outcome& outcome) {
    HGLOBAL spelled = GlobalAlloc(GMEM_MOVEABLE, (units > 0 ? units : 1) * sizeof(WCHAR));
    if (spelled == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    auto* const target = static_cast<WCHAR*>(GlobalLock(spelled));
    if (target == nullptr) {
        outcome.FailWithSystemError();
        return GlobalFree(spelled);
    }
    for (SIZE_T i = 0; i < units; ++i) target[i] = CodePage932Spelling(source[i]);
    GlobalUnlock(spelled);
    return spelled;
}

// Encodes the units with code page 932 into a new block BLOCK_SLACK bytes
// larger than the bytes. The system's best fit stays (é becomes e); a
// character with neither a spelling nor a best fit becomes the default
// character, which is noted as characters replaced.
HGLOBAL EncodeFor932(const WCHAR* source, SIZE_T units, SIZE_T* length, Outcome& outcome) {
    int bytes = 0;
    if (units > 0 && (bytes = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units), nullptr, 0,
                                                  nullptr, nullptr)) <= 0) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{static_cast<DWORD>(bytes)} + BLOCK_SLACK);
    if (copy == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    auto* const target = static_cast<char*>(GlobalLock(copy));
    BOOL replaced = FALSE;
    const bool encoded =
        target != nullptr && (units == 0 || WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units),
                                                                target, bytes, nullptr, &replaced) == bytes);
    if (!encoded) outcome.FailWithSystemError();
    if (target != nullptr) GlobalUnlock(copy);
    if (!encoded) return GlobalFree(copy);
    if (replaced) {
        outcome.Note(SLATELOAD_ERROR_CHARACTERS_REPLACED);
        outcome.wroteQuestionMarks = true;
    }
    *length = static_cast<SIZE_T>(bytes);
    return copy;
}

}  // namespace

HGLOBAL DecodeShiftJis(HGLOBAL textBlock) {
    const SIZE_T blockSize = GlobalSize(textBlock);
    const auto* const text = static_cast<const char*>(GlobalLock(textBlock));
    if (text == nullptr) return nullptr;
    const SIZE_T length = TextLength(text, blockSize);
    HGLOBAL wide = nullptr;
    const int units = length > 0 && length < 0x3FFFFFFF
                          ? MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, text, static_cast<int>(length), nullptr, 0)
                          : 0;
    if (units > 0) wide = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T{static_cast<DWORD>(units)} + 1) * 2);
    if (wide != nullptr) {
        auto* const target = static_cast<WCHAR*>(GlobalLock(wide));
        const bool decoded = target != nullptr && MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, text,
                                                                      static_cast<int>(length), target, units) == units;
        if (target != nullptr) GlobalUnlock(wide);
        if (!decoded) wide = GlobalFree(wide);
    }
    GlobalUnlock(textBlock);
    return wide;
}

// Whether a mode 1 save takes the clipboard's Unicode text rather than its
// CF_TEXT bytes. The system lists the formats an owner placed before the ones
// it makes from them. Unicode placed first is the owner's text. CF_TEXT placed
// first is taken as it is when it is Shift_JIS, in code page 932 (our own
// mode 2 loads, tagged Japanese, stay byte for byte so), or the bytes of a
// file we loaded, as long as its mark matches them; CF_TEXT of any other
// code page is text in that code page, which its Unicode form carries.
// *text receives CF_TEXT when it was fetched to be looked at.
bool TakesUnicode(HANDLE* text) {
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (format == CF_UNICODETEXT) return true;
        if (format == CF_TEXT || format == CF_OEMTEXT) break;
    }
    *text = GetClipboardData(CF_TEXT);
    if (HoldsLoadedBytes(*text)) return false;
    return TextCodePage() != SHIFT_JIS_CODE_PAGE;
}

HGLOBAL EncodeUnicodeText(HANDLE data, SIZE_T* length, Outcome& outcome) {
    const SIZE_T capacity = GlobalSize(data) / sizeof(WCHAR);
    const auto* const source = static_cast<const WCHAR*>(GlobalLock(data));
    if (source == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    SIZE_T units = 0;
    while (units < capacity && source[units] != 0) ++units;
    HGLOBAL copy = nullptr;
    HGLOBAL spelled = nullptr;
    if (units > 0x3FFFFFFF) {
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else if ((spelled = SpelledFor932(source, units, outcome)) != nullptr) {
        if (const auto* const text = static_cast<const WCHAR*>(GlobalLock(spelled))) {
            copy = EncodeFor932(text, units, length, outcome);
            GlobalUnlock(spelled);
        } else {
            outcome.FailWithSystemError();
        }
        GlobalFree(spelled);
    }
    GlobalUnlock(data);
    return copy;
}
