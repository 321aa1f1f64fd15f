// The clipboard's side of a call: putting text on it and copying text off
// it, through the call's own window (clipboard_window.h), with the
// loaded-bytes mark (loaded_bytes_mark.h) and the code page rule
// (code_page_rule.h).
#include "clipboard.h"

#include <cstring>

#include "clipboard_window.h"
#include "code_page_rule.h"
#include "loaded_bytes_mark.h"
#include "mode_conversions.h"

namespace {

// True when the clipboard took the block, which is then the clipboard's.
bool Hand(UINT format, HGLOBAL block) { return block != nullptr && SetClipboardData(format, block) != nullptr; }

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
        *length = TextLength(source, size);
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
    const UINT loadedFormat = shiftJis ? 0 : LoadedBytesFormat();
    HGLOBAL loaded = loadedFormat != 0 ? MakeLoadedBytesMark(block) : nullptr;
    HGLOBAL locale = nullptr;
    if (shiftJis && (locale = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(LCID))) != nullptr) {
        if (auto* const id = static_cast<LCID*>(GlobalLock(locale))) {
            *id = JAPANESE_LOCALE;
            GlobalUnlock(locale);
        } else {
            locale = GlobalFree(locale);  // an untagged locale would say nothing
        }
    }
    const HWND window = OpenClipboardOfOurOwn(outcome);
    bool taken = false;
    if (window == nullptr) {
        // busy, or no window: the outcome says which
    } else if (!EmptyClipboard()) {
        outcome.FailWithSystemError();
    } else if (SetClipboardData(CF_TEXT, block) == nullptr) {
        outcome.Fail(GetLastError() != ERROR_SUCCESS ? GetLastError() : SLATELOAD_ERROR_CLIPBOARD_REFUSED);
    } else {
        taken = true;
        // The Unicode form and the locale only help readers: the text is there without them.
        if (Hand(CF_UNICODETEXT, wide)) wide = nullptr;
        if (Hand(CF_LOCALE, locale)) locale = nullptr;
        if (Hand(loadedFormat, loaded)) loaded = nullptr;
    }
    if (window != nullptr) CloseClipboardOfOurOwn(window);
    if (wide != nullptr) GlobalFree(wide);
    if (loaded != nullptr) GlobalFree(loaded);
    if (locale != nullptr) GlobalFree(locale);
    if (!taken) GlobalFree(block);
    return taken;
}

// A copy of the clipboard's text in a new block BLOCK_SLACK bytes larger than
// the text, NUL behind it: for a Shift_JIS source, the owner's Unicode text in code page
// 932 when the owner placed Unicode, else the bytes of CF_TEXT. nullptr if
// the clipboard cannot be opened, holds no text or no copy can be made; the
// clipboard is closed again either way.
HGLOBAL CopyClipboardText(int32_t mode, SIZE_T* length, Outcome& outcome) {
    const HWND window = OpenClipboardOfOurOwn(outcome);
    if (window == nullptr) return nullptr;
    HGLOBAL copy = nullptr;
    HANDLE data = nullptr;
    // CF_TEXT is fetched at most once while the clipboard is open: Wine keeps
    // a copy of another process's data for every fetch of it, until the
    // process ends.
    HANDLE text = nullptr;
    // A Shift_JIS source is the clipboard's text in code page 932, which Unicode text is encoded into.
    const ModeConversion* const converted = ConversionOfMode(mode);
    if (converted != nullptr && converted->from == encodings::EncodingId::SHIFT_JIS && TakesUnicode(&text) &&
        (data = GetClipboardData(CF_UNICODETEXT)) != nullptr) {
        copy = EncodeUnicodeText(data, length, outcome);
    } else if (text != nullptr || (SetLastError(NO_ERROR), text = GetClipboardData(CF_TEXT)) != nullptr) {
        copy = CopyText(text, length, outcome);
    } else {
        // Text the clipboard lists but cannot hand over (a block too large to
        // make from the owner's Unicode, in a 32-bit process) is short of
        // memory, not missing.
        const DWORD error = GetLastError();
        if (!IsClipboardFormatAvailable(CF_TEXT)) outcome.Fail(SLATELOAD_ERROR_NO_TEXT);
        else outcome.Fail(error != NO_ERROR ? error : ERROR_NOT_ENOUGH_MEMORY);
    }
    CloseClipboardOfOurOwn(window);
    return copy;
}
