#include "source_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "../convert/mode_conversions.h"
#include "exit_status.h"

namespace {

using encodings::EncodingCheck;

constexpr size_t PIECES = sizeof(SourceCheck::pieces) / sizeof(SourceCheck::pieces[0]);

// The runner's guess at a cut, as the 7-bit JIS decoder's shift: only a
// guess, which the check holds to where the piece before it left off.
uint8_t ShiftOf(const ShiftState& start) {
    if (start.kanjiShift != 0) return encodings::JIS_KANJI;
    if (start.kanaShift != 0) return encodings::JIS_KATAKANA;
    return encodings::JIS_ASCII;
}

void ReadAnew(SourceCheck& check, SourceCheck::PieceReading& piece, uint64_t sequence, uint8_t shift) {
    piece.used = true;
    piece.sequence = sequence;
    piece.startShift = shift;
    piece.heldLength = 0;
    encodings::StartEncodingCheck(&piece.check, check.from, encodings::MappingId::WINDOWS, shift);
}

// A part of a piece read on: what a cut character leaves waits for the next part.
void ReadPart(SourceCheck::PieceReading& piece, const unsigned char* text, size_t length) {
    while (piece.heldLength != 0 && length != 0) {
        unsigned char joined[sizeof piece.held + 16];
        const size_t added = length < 16 ? length : 16;
        std::memcpy(joined, piece.held, piece.heldLength);
        std::memcpy(joined + piece.heldLength, text, added);
        const size_t count = piece.heldLength + added;
        const size_t taken = encodings::CheckEncodingPiece(&piece.check, joined, count, false);
        if (taken >= piece.heldLength) {
            text += taken - piece.heldLength;
            length -= taken - piece.heldLength;
            piece.heldLength = 0;
        } else {
            piece.heldLength = static_cast<uint8_t>(count - taken);
            std::memmove(piece.held, joined + taken, piece.heldLength);
            text += added;
            length -= added;
        }
    }
    const size_t taken = encodings::CheckEncodingPiece(&piece.check, text, length, false);
    piece.heldLength = static_cast<uint8_t>(length - taken);
    std::memcpy(piece.held, text + taken, piece.heldLength);
}

void Read(void* context, uint64_t sequence, const ShiftState& start, const unsigned char* text, size_t length,
          bool more) {
    SourceCheck& check = *static_cast<SourceCheck*>(context);
    SourceCheck::PieceReading& piece = check.pieces[sequence % PIECES];
    if (!more || !piece.used || piece.sequence != sequence) ReadAnew(check, piece, sequence, ShiftOf(start));
    // A piece may end inside a line, between the two bytes of a character
    // (a line dropped behind a NUL is cut anywhere): what it leaves cut is
    // held, and read with the piece behind it.
    ReadPart(piece, text, length);
}

// A piece's reading joined to the whole source's: its counts, and its first
// bad place put where it lies in the source.
void Join(SourceCheck& check, const EncodingCheck& read) {
    if (read.hasBad && !check.hasBad) {
        check.hasBad = true;
        check.firstBad = encodings::InWholeSource(read.firstBad, check.bytes, check.lines, check.sinceLineStart);
    }
    check.notText += read.notText;
    check.outsideJisX0208 += read.outsideJisX0208;
    check.bytes += read.bytesIn;
    check.lines += read.line - 1;
    check.sinceLineStart = read.line > 1 ? read.characters - read.lineStart : check.sinceLineStart + read.characters;
    check.shift = read.decoder.shift;
}

// The bytes carried from the piece before, read alone as the text's end.
void ReadCarryAlone(SourceCheck& check) {
    if (check.carryLength == 0) return;
    EncodingCheck alone;
    encodings::StartEncodingCheck(&alone, check.from, encodings::MappingId::WINDOWS, check.shift);
    encodings::CheckEncodingPiece(&alone, check.carry, check.carryLength, true);
    check.carryLength = 0;
    Join(check, alone);
}

void Taken(void* context, uint64_t sequence, const unsigned char* text, size_t length) {
    SourceCheck& check = *static_cast<SourceCheck*>(context);
    SourceCheck::PieceReading& piece = check.pieces[sequence % PIECES];
    if (!piece.used || piece.sequence != sequence) return;
    piece.used = false;
    if (text == nullptr) {
        // A piece read on a part at a time cannot be read again.
        ReadCarryAlone(check);
    } else if (piece.startShift != check.shift || check.carryLength != 0) {
        // The guess missed, or the piece before left a character cut: read
        // again from the actual shift, the cut character first.
        ReadAnew(check, piece, sequence, check.shift);
        ReadPart(piece, check.carry, check.carryLength);
        check.carryLength = 0;
        ReadPart(piece, text, length);
    }
    Join(check, piece.check);
    std::memcpy(check.carry, piece.held, piece.heldLength);
    check.carryLength = piece.heldLength;
}

}  // namespace

void StartSourceCheck(SourceCheck* check, int32_t mode) {
    std::memset(check, 0, sizeof *check);
    check->from = ConversionOfMode(mode)->from;
}

PieceCheck PieceCheckOf(SourceCheck* check) { return PieceCheck{check, Read, Taken}; }

void FinishSourceCheck(SourceCheck* check) { ReadCarryAlone(*check); }

int ReportSourceCheck(const SourceCheck& check, int32_t mode, bool strict, const char* sourceName,
                      const char* targetName) {
    int status = EXIT_OK;
    if (check.hasBad) {
        const encodings::BadPlace& place = check.firstBad;
        const unsigned long long count = check.notText;
        char where[96];
        std::snprintf(where, sizeof where, "%llu:%llu", static_cast<unsigned long long>(place.line),
                      static_cast<unsigned long long>(place.column));
        const std::string bytes = BytesInHex(place.bytes, place.length);
        const char* const encoding = encodings::EncodingName(check.from);
        if (strict) {
            Complain("slateload: %s:%s: not %s text: bytes %s (%llu such place%s; --strict refuses them)", sourceName,
                     where, encoding, bytes.c_str(), count, count == 1 ? "" : "s");
            status = EXIT_FAILED;
        } else {
            Complain("slateload: warning: %s:%s: not %s text: bytes %s (%llu such place%s, converted as the DLL does)",
                     sourceName, where, encoding, bytes.c_str(), count, count == 1 ? "" : "s");
        }
    }
    if (status == EXIT_OK && ConversionOfMode(mode)->to == encodings::EncodingId::JIS && check.outsideJisX0208 != 0)
        Complain(
            "slateload: warning: '%s': %llu character%s outside JIS X 0208 (NEC's and IBM's extensions), "
            "as code page 50220 writes them: strict ISO-2022-JP readers refuse them",
            targetName, static_cast<unsigned long long>(check.outsideJisX0208), check.outsideJisX0208 == 1 ? "" : "s");
    return status;
}

std::string BytesInHex(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}
