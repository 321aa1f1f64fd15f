// The loaded-bytes mark of our untagged loads.
#include "loaded_bytes_mark.h"

#include <cstring>

namespace {

// The mark holds the length and the hash of the bytes it was placed with,
// so that it vouches only for them: a program that changes CF_TEXT without
// emptying the clipboard leaves a mark that no longer matches.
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

}  // namespace

UINT LoadedBytesFormat() { return RegisterClipboardFormatW(L"slateload loaded bytes"); }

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
