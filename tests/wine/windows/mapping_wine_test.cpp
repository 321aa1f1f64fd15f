// The windows mapping against Windows itself: every code of the grid
// through MultiByteToWideChar (code page 932, invalid characters refused),
// and every BMP character through WideCharToMultiByte without best fit,
// compared with the engine's generated tables. Prints each difference;
// exit 1 when there is one.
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
    // Single bytes Windows reads as characters that are not text, which the
    // engine refuses: 80, A0 and FD-FF.
    unsigned notText = 0;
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
            const bool refused = (character == 0x80 && byte == 0x80) ||
                                 (character >= 0xF8F0 && character <= 0xF8F3 &&
                                  byte == (character == 0xF8F0 ? 0xA0 : character - 0xF8F1 + 0xFD));
            if (refused) ++notText;
            if ((kana || refused) && ours == 0) continue;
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
    std::printf("%u characters read alike; %u single bytes Windows reads and the engine refuses; %u differences\n",
                characters, notText, differences);
    return differences == 0 ? 0 : 1;
}
