// What every part of a call shares: the first failure and its last-error
// code, and the few rules of the modes and blocks that all parts follow.
#ifndef SLATELOAD_TRANSFER_OUTCOME_H
#define SLATELOAD_TRANSFER_OUTCOME_H

#include <cstdint>
#include <cstring>

#include "conversion.h"
#include "platform.h"
#include "slateload.h"

// Every block is this much larger than its text, so NUL bytes always follow the text.
constexpr DWORD BLOCK_SLACK = 64;

// A CF_TEXT block's text: its bytes before the first NUL, never past the block.
inline SIZE_T TextLength(const char* text, SIZE_T blockSize) {
    const void* const end = std::memchr(text, '\0', blockSize);
    return end != nullptr ? static_cast<SIZE_T>(static_cast<const char*>(end) - text) : blockSize;
}

// Modes 1 and 2 convert; every other mode moves the bytes unchanged. The engine says which.
inline bool Converts(int32_t mode) { return IsConvertingMode(mode); }

// The first failure of a call and its last-error code; for a call that
// succeeds, the first note (a result of 1 that the caller should hear more
// of, such as characters replaced), which becomes its last error instead of 0.
struct Outcome {
    DWORD error = ERROR_SUCCESS;
    DWORD note = ERROR_SUCCESS;
    // Characters of the clipboard's Unicode text that code page 932 has no
    // form for were written as its default character, "?".
    bool wroteQuestionMarks = false;

    void Note(DWORD code) {
        if (note == ERROR_SUCCESS) note = code;
    }
    // A note that outweighs the others: a file still there that the caller asked to have deleted.
    void NoteFirst(DWORD code) { note = code; }
    // The last error the call leaves: after a 0 its first failure, after a 1 its note or 0.
    DWORD LastError(int32_t result) const { return result == 0 ? error : note; }

    bool Fail(DWORD code) {
        if (error == ERROR_SUCCESS) error = code != ERROR_SUCCESS ? code : SLATELOAD_ERROR_CONVERSION;
        return false;
    }
    // A system call failed: its own code, read before anything else can change it.
    bool FailWithSystemError() { return Fail(GetLastError()); }
};

#endif
