// The windows mapping against Windows itself: every code of the grid
// through MultiByteToWideChar (code page 932, invalid characters refused),
// every single byte 80-FF that neither leads a pair nor is a half-width
// katakana there and back, and every BMP character through WideCharToMultiByte without
// best fit, compared with the engine's generated tables. Prints each
// difference; exit 1 when there is one.
#include <windows.h>

#include <cstdio>

#include "unicode_tables.h"

using namespace encodings;

namespace {

void ShiftJisOf(unsigned pointer, unsigned char* bytes) {
    const unsigned lead = pointer / 188;
    const unsigned trail = pointer % 188;
    bytes[0] = static_cast<unsigned char>(lead + (lead < 0x1F ? 0x81 : 0xC1));
    bytes[1] = static_cast<unsigned char>(trail + (trail < 0x3F ? 0x40 : 0x41));
}

unsigned OurPointerOf(unsigned character) {
    return UNICODE_PAGES[WINDOWS_UNICODE_PAGES[character >> 8]][character & 0xFF];
}

}  // namespace

int main() {
    unsigned differences = 0;
    unsigned characters = 0;
    for (unsigned pointer = 0; pointer < GRID_POINTERS; ++pointer) {
        unsigned char bytes[2];
        ShiftJisOf(pointer, bytes);
        wchar_t wide[4];
        const int count =
            MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), 2, wide, 4);
        const unsigned windows = count == 1 ? wide[0] : 0;
        if (windows != 0) ++characters;
        if (windows != WINDOWS_GRID_TO_UNICODE[pointer] && differences++ < 50)
            std::printf("read %02X%02X: Windows U+%04X, ours U+%04X\n", bytes[0], bytes[1], windows,
                        WINDOWS_GRID_TO_UNICODE[pointer]);
    }
    unsigned singleBytes = 0;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        if (lead || (byte >= 0xA1 && byte <= 0xDF)) continue;
        // Read as the clipboard reads CF_TEXT, without MB_ERR_INVALID_CHARS
        // (which refuses A0 and FD-FF, read as private use): a byte holds a
        // character where that character is written back as the byte.
        const char text = static_cast<char>(byte);
        wchar_t wide[2];
        const int count = MultiByteToWideChar(932, 0, &text, 1, wide, 2);
        char back[4];
        BOOL usedDefault = FALSE;
        const int backCount =
            count == 1 ? WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, 1, back, 4, nullptr, &usedDefault) : 0;
        const unsigned windows = backCount == 1 && !usedDefault && back[0] == text ? wide[0] : 0;
        if (windows != 0) ++singleBytes;
        if (windows != SINGLE_BYTE_TO_UNICODE[byte - 0x80] && differences++ < 50)
            std::printf("read %02X: Windows U+%04X, ours U+%04X\n", byte, windows, SINGLE_BYTE_TO_UNICODE[byte - 0x80]);
    }
    for (unsigned character = 0x80; character < 0x10000; ++character) {
        if (character >= 0xD800 && character <= 0xDFFF) continue;
        const wchar_t wide = static_cast<wchar_t>(character);
        char bytes[4];
        BOOL usedDefault = FALSE;
        const int count = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 4, nullptr, &usedDefault);
        const unsigned ours = OurPointerOf(character);
        if (count == 1 && !usedDefault) {
            const unsigned char byte = static_cast<unsigned char>(bytes[0]);
            const bool kana = character >= 0xFF61 && character <= 0xFF9F && byte == character - 0xFF61 + 0xA1;
            const bool single = byte >= 0x80 && SINGLE_BYTE_TO_UNICODE[byte - 0x80] == character;
            if ((kana || single) && ours == 0) continue;
        }
        unsigned windows = 0;
        if (count == 2 && !usedDefault) {
            const unsigned lead = static_cast<unsigned char>(bytes[0]);
            const unsigned trail = static_cast<unsigned char>(bytes[1]);
            windows = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41) + 1;
        }
        if ((count == 1 && !usedDefault) || windows != ours) {
            if (differences++ < 50)
                std::printf("write U+%04X: Windows %d bytes %02X%02X (default %d), ours pointer %u\n", character, count,
                            static_cast<unsigned char>(bytes[0]), count > 1 ? static_cast<unsigned char>(bytes[1]) : 0,
                            usedDefault, ours);
        }
    }
    std::printf("%u characters and %u single bytes read alike; %u differences\n", characters, singleBytes, differences);
    return differences == 0 ? 0 : 1;
}
