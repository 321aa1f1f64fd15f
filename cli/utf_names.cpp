/*
 * Converts zero-terminated names between UTF-16 and UTF-8 by way of a 32-bit code: each loop
 * gathers one code from its input, then writes it in the other form. Neither direction reports an
 * error. Utf16FromUtf8 puts U+FFFD in place of what it cannot decode and goes on, so its callers
 * get a name in any case.
 */
#include "utf_names.h"

#include <cstdint>

std::string Utf8FromUtf16(const char16_t* text) {
    std::string bytes;
    for (const char16_t* at = text; *at != u'\0'; ++at) {
        uint32_t code = *at;
        // Reading at[1] stays within the text, since after the last unit it is the terminator,
        // which is no low half.
        if (code >= 0xD800 && code < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(at[1]) - 0xDC00);
            ++at;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

std::u16string Utf16FromUtf8(const char* text) {
    std::u16string wide;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const unsigned char lead = *at;
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        int taken = 1;
        while (taken < length && (at[taken] & 0xC0) == 0x80) code = (code << 6) | (at[taken++] & 0x3F);
        // A sequence cut short gives one U+FFFD, and reading resumes at the byte that broke it: E2
        // 82 41 becomes U+FFFD and "A". Codes from D800 to DFFF pass, which lets a lone half come
        // back.
        if (length == 0 || taken < length || code > 0x10FFFF) {
            wide += static_cast<char16_t>(0xFFFD);
            at += length == 0 ? 1 : taken;
            continue;
        }
        at += length;
        if (code >= 0x10000) {
            // For 0x1F600 the offset is 0xF600: its upper bits give D83D and the low ten, 0x200,
            // give DE00.
            wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<char16_t>(code);
        }
    }
    return wide;
}
