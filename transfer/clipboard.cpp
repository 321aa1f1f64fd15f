// The clipboard's side of a call: putting text on it and copying text off
// it. Shift_JIS is code page 932 whatever the system's ANSI code page is:
// text a mode 2 load puts also goes on the clipboard as Unicode decoded with
// 932, tagged Japanese, and a mode 1 save of text whose owner placed Unicode
// encodes that Unicode with 932 rather than taking the system's CF_TEXT.
#include "clipboard.h"

#include <cstring>

namespace {

constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
constexpr LCID JAPANESE_LOCALE = 0x0411;

// The Shift_JIS text of a zero-filled block as UTF-16 in a block of its own,
// NUL behind it. nullptr when it cannot be made; the system then makes the
// Unicode form from CF_TEXT and CF_LOCALE instead.
HGLOBAL DecodeShiftJis(HGLOBAL textBlock) {
    const SIZE_T blockSize = GlobalSize(textBlock);
    const auto* const text = static_cast<const char*>(GlobalLock(textBlock));
    if (text == nullptr) return nullptr;
    const void* const end = std::memchr(text, '\0', blockSize);
    const SIZE_T length = end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - text) : blockSize;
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

// True when the clipboard took the block, which is then the clipboard's.
bool Hand(UINT format, HGLOBAL block) { return block != nullptr && SetClipboardData(format, block) != nullptr; }

// Whether the program that placed the text placed Unicode: the system lists
// the formats it was given before the ones it makes from them.
bool UnicodeIsTheOwnersText() {
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (format == CF_UNICODETEXT) return true;
        if (format == CF_TEXT || format == CF_OEMTEXT) return false;
    }
    return false;
}

// The clipboard's text as Shift_JIS bytes: its UTF-16 characters before the
// first U+0000, never past the block, encoded with code page 932.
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
    int bytes = 0;
    if (units > 0x3FFFFFFF) {
        outcome.Fail(SLATELOAD_ERROR_FILE_TOO_LARGE);
    } else if (units > 0 && (bytes = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units),
                                                         nullptr, 0, nullptr, nullptr)) <= 0) {
        outcome.FailWithSystemError();
    } else if ((copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{static_cast<DWORD>(bytes)} + BLOCK_SLACK)) ==
               nullptr) {
        outcome.FailWithSystemError();
    } else if (auto* const target = static_cast<char*>(GlobalLock(copy))) {
        const bool encoded = units == 0 || WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, source, static_cast<int>(units),
                                                               target, bytes, nullptr, nullptr) == bytes;
        if (!encoded) outcome.FailWithSystemError();
        GlobalUnlock(copy);
        if (encoded) *length = static_cast<SIZE_T>(bytes);
        else copy = GlobalFree(copy);
    } else {
        outcome.FailWithSystemError();
        copy = GlobalFree(copy);
    }
    GlobalUnlock(data);
    return copy;
}

// The clipboard's CF_TEXT bytes before their first NUL, never past the block.
HGLOBAL CopyText(HANDLE data, SIZE_T* length, Outcome& outcome) {
    const SIZE_T size = GlobalSize(data);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + BLOCK_SLACK);
    if (copy == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    const auto* const source = static_cast<const char*>(GlobalLock(data));
    char* const target = source != nullptr ? static_cast<char*>(GlobalLock(copy)) : nullptr;
    if (target != nullptr) {
        const void* const end = std::memchr(source, '\0', size);
        *length = end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - source) : size;
        std::memcpy(target, source, *length);
        GlobalUnlock(copy);
    } else {
        outcome.FailWithSystemError();
        copy = GlobalFree(copy);
    }
    if (source != nullptr) GlobalUnlock(data);
    return copy;
}

}  // namespace

// Hands the text block to the clipboard as CF_TEXT. Shift_JIS text also goes
// as CF_UNICODETEXT and is tagged Japanese, so that Unicode programs read it
// right on any system code page. True once the clipboard took the CF_TEXT.
bool PutOnClipboard(HGLOBAL block, bool shiftJis, Outcome& outcome) {
    HGLOBAL wide = shiftJis ? DecodeShiftJis(block) : nullptr;
    HGLOBAL locale = nullptr;
    if (shiftJis && (locale = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(LCID))) != nullptr) {
        if (auto* const id = static_cast<LCID*>(GlobalLock(locale))) {
            *id = JAPANESE_LOCALE;
            GlobalUnlock(locale);
        } else {
            locale = GlobalFree(locale);  // an untagged locale would say nothing
        }
    }
    const bool opened = OpenClipboard(nullptr) != 0;
    bool taken = false;
    if (!opened) {
        outcome.FailWithSystemError();
    } else if (!EmptyClipboard()) {
        outcome.FailWithSystemError();
    } else if (SetClipboardData(CF_TEXT, block) == nullptr) {
        outcome.Fail(GetLastError() != ERROR_SUCCESS ? GetLastError() : SLATELOAD_ERROR_CLIPBOARD_REFUSED);
    } else {
        taken = true;
        // The Unicode form and the locale only help readers: the text is there without them.
        if (Hand(CF_UNICODETEXT, wide)) wide = nullptr;
        if (Hand(CF_LOCALE, locale)) locale = nullptr;
    }
    if (opened) CloseClipboard();
    if (wide != nullptr) GlobalFree(wide);
    if (locale != nullptr) GlobalFree(locale);
    if (!taken) GlobalFree(block);
    return taken;
}

// A copy of the clipboard's text in a new block BLOCK_SLACK bytes larger than
// the text, NUL behind it: for mode 1, the owner's Unicode text in code page
// 932 when the owner placed Unicode, else the bytes of CF_TEXT. nullptr if
// the clipboard cannot be opened, holds no text or no copy can be made; the
// clipboard is closed again either way.
HGLOBAL CopyClipboardText(int32_t mode, SIZE_T* length, Outcome& outcome) {
    if (!OpenClipboard(nullptr)) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    HGLOBAL copy = nullptr;
    HANDLE data = nullptr;
    if (mode == SLATELOAD_MODE_SJIS_TO_JIS && UnicodeIsTheOwnersText() &&
        (data = GetClipboardData(CF_UNICODETEXT)) != nullptr) {
        copy = EncodeUnicodeText(data, length, outcome);
    } else if (SetLastError(NO_ERROR), (data = GetClipboardData(CF_TEXT)) != nullptr) {
        copy = CopyText(data, length, outcome);
    } else {
        // Text the clipboard lists but cannot hand over (a block too large to
        // make from the owner's Unicode, in a 32-bit process) is short of
        // memory, not missing.
        const DWORD error = GetLastError();
        if (!IsClipboardFormatAvailable(CF_TEXT)) outcome.Fail(SLATELOAD_ERROR_NO_TEXT);
        else outcome.Fail(error != NO_ERROR ? error : ERROR_NOT_ENOUGH_MEMORY);
    }
    CloseClipboard();
    return copy;
}
