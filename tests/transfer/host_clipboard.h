// The stand-in's clipboard as the host tests see it: whole blocks of one format.
#ifndef SLATELOAD_TESTS_HOST_CLIPBOARD_H
#define SLATELOAD_TESTS_HOST_CLIPBOARD_H

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "platform.h"

// The whole block of one format, or nullopt when the clipboard has none (or cannot be opened).
inline std::optional<Bytes> ClipboardFormat(UINT format) {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<Bytes> block;
    if (const HANDLE handle = GetClipboardData(format)) {
        const auto* const bytes = static_cast<const unsigned char*>(GlobalLock(handle));
        block = Bytes(bytes, bytes + GlobalSize(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return block;
}

// Places CF_LOCALE Japanese on the open clipboard: the tests' CF_TEXT is
// Shift_JIS, which its owner tags so on a system of any code page (a mode 1
// save takes CF_TEXT as it is only when it is in code page 932).
inline void PlaceJapaneseLocale() {
    const LCID japanese = 0x0411;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof japanese);
    std::memcpy(GlobalLock(block), &japanese, sizeof japanese);
    GlobalUnlock(block);
    SetClipboardData(CF_LOCALE, block);
}

// Places the blocks in order, as one owner does.
inline void PutClipboardFormats(const std::vector<std::pair<UINT, Bytes>>& formats) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    for (const auto& format : formats) {
        const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, format.second.size());
        std::memcpy(GlobalLock(handle), format.second.data(), format.second.size());
        GlobalUnlock(handle);
        ASSERT_NE(SetClipboardData(format.first, handle), nullptr);
    }
    ASSERT_TRUE(CloseClipboard());
}

#endif
