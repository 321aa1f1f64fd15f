// The stand-in's clipboard as the host tests see it: whole blocks of one format.
#ifndef SLATELOAD_TESTS_HOST_CLIPBOARD_H
#define SLATELOAD_TESTS_HOST_CLIPBOARD_H

#include <optional>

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

#endif
