// The clipboard's side of a call: putting text on it and copying text off
// it. Shift_JIS is code page 932 whatever the system's ANSI code page is:
// text a mode 2 load puts also goes on the clipboard as Unicode decoded with
// 932, tagged Japanese, and a mode 1 save takes CF_TEXT's bytes only where
// they are code page 932, else the Unicode text encoded with 932.
#include "clipboard.h"

#include <cstring>

#include "jis_standard_code_points.h"

namespace {

constexpr UINT SHIFT_JIS_CODE_PAGE = 932;
constexpr LCID JAPANESE_LOCALE = 0x0411;

// ------------------------------------------------ the call's own window

// The clipboard is opened for a message-only window of the call's own: an
// open without a window does not keep other processes out under Wine, where
// another program could empty or change the clipboard in the middle of a
// load or a save. The class is registered once per process, with the
// system's own window procedure, which outlives this module.
constexpr wchar_t WINDOW_CLASS[] = L"slateload clipboard window";
bool windowClassRegistered = false;  // changed under the call lock only

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Opens the clipboard for a new message-only window made on this thread, and
// returns that window; nullptr when it cannot be made or another window has
// the clipboard open (SLATELOAD_ERROR_CLIPBOARD_BUSY, at once: no retry).
HWND OpenClipboardOfOurOwn(Outcome& outcome) {
    const HINSTANCE module = ThisModule();
    if (!windowClassRegistered) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = module;
        windowClass.lpszClassName = WINDOW_CLASS;
        // Already there: left by an earlier load of this module at the same address.
        windowClassRegistered = RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        if (!windowClassRegistered) {
            outcome.FailWithSystemError();
            return nullptr;
        }
    }
    const HWND window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window == nullptr) {
        outcome.FailWithSystemError();
        return nullptr;
    }
    // The system says only "access denied" when another window has it open.
    if (OpenClipboard(window)) return window;
    outcome.Fail(SLATELOAD_ERROR_CLIPBOARD_BUSY);
    DestroyWindow(window);
    return nullptr;
}

void CloseClipboardOfOurOwn(HWND window) {
    CloseClipboard();
    DestroyWindow(window);
}

// ---------------------------------------------------- the loaded-bytes mark

// The private format beside the CF_TEXT of our untagged loads (every mode but
// 2) says that the CF_TEXT holds a file's own bytes, not text of the system's
// code page, which a mode 1 save then takes back as they are. It holds the
// length and the hash of the bytes it was placed with, so that it vouches
// only for them: a program that changes CF_TEXT without emptying the
// clipboard leaves a mark that no longer matches.
struct LoadedBytesMark {
    uint64_t length;
    uint64_t hash;
};

// FNV-1a, 64 bits: enough to tell changed text from the text the mark was made for.
uint64_t HashOfBytes(const char* bytes, SIZE_T length) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (SIZE_T i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3u;
    return hash;
}

// A CF_TEXT block's text: its bytes before the first NUL, never past the block.
SIZE_T TextLength(const char* text, SIZE_T blockSize) {
    const void* const end = std::memchr(text, '\0', blockSize);
    return end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - text) : blockSize;
}

// The mark of a text block's text; false when the block cannot be read.
bool MarkOf(HANDLE textBlock, LoadedBytesMark* mark) {
    const SIZE_T blockSize = GlobalSize(textBlock);
    const auto* const text = static_cast<const char*>(GlobalLock(textBlock));
    if (text == nullptr) return false;
    mark->length = TextLength(text, blockSize);
    mark->hash = HashOfBytes(text, static_cast<SIZE_T>(mark->length));
    GlobalUnlock(textBlock);
    return true;
}

// A new block holding the mark of the text block's text; nullptr when none can be made.
HGLOBAL MakeLoadedBytesMark(HGLOBAL textBlock) {
    LoadedBytesMark mark;
    if (!MarkOf(textBlock, &mark)) return nullptr;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof mark);
    if (block == nullptr) return nullptr;
    void* const bytes = GlobalLock(block);
    if (bytes == nullptr) return GlobalFree(block);
    std::memcpy(bytes, &mark, sizeof mark);
    GlobalUnlock(block);
    return block;
}

// The Shift_JIS text of a zero-filled block as UTF-16 in a block of its own,
// NUL behind it. nullptr when it cannot be made; the system then makes the
// Unicode form from CF_TEXT and CF_LOCALE instead.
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

// True when the clipboard took the block, which is then the clipboard's.
bool Hand(UINT format, HGLOBAL block) { return block != nullptr && SetClipboardData(format, block) != nullptr; }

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

// The format of the loaded-bytes mark; 0 when it cannot be registered.
UINT LoadedBytesFormat() { return RegisterClipboardFormatW(L"slateload loaded bytes"); }

// Whether the clipboard's CF_TEXT, `text`, is the very text one of our loads marked.
bool HoldsLoadedBytes(HANDLE text) {
    if (text == nullptr) return false;
    const UINT format = LoadedBytesFormat();
    const HANDLE markBlock = format != 0 ? GetClipboardData(format) : nullptr;
    if (markBlock == nullptr || GlobalSize(markBlock) < sizeof(LoadedBytesMark)) return false;
    LoadedBytesMark placed;
    const void* const bytes = GlobalLock(markBlock);
    if (bytes == nullptr) return false;
    std::memcpy(&placed, bytes, sizeof placed);
    GlobalUnlock(markBlock);
    LoadedBytesMark now;
    return MarkOf(text, &now) && now.length == placed.length && now.hash == placed.hash;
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
    if (replaced) outcome.Note(SLATELOAD_ERROR_CHARACTERS_REPLACED);
    *length = static_cast<SIZE_T>(bytes);
    return copy;
}

// The clipboard's text as Shift_JIS bytes: its UTF-16 characters before the
// first U+0000, never past the block, spelled and encoded for code page 932.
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
// the text, NUL behind it: for mode 1, the owner's Unicode text in code page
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
    if (mode == SLATELOAD_MODE_SJIS_TO_JIS && TakesUnicode(&text) &&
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
