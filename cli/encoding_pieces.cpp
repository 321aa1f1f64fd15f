#include "encoding_pieces.h"

#include <cstring>

#include "../convert/text_bytes.h"
#include "jis.h"

namespace {

using namespace encodings;

// The runner's ShiftState for the engine of encodings: kanjiShift holds the
// 7-bit JIS source's shift (JisShift), kanaShift these flags, and afterCr
// whether the byte before the cut is a CR.
constexpr unsigned char SHIFTED_OUT = 0x01;  // SO read, SI not yet
constexpr unsigned char PAST_START = 0x02;   // not the text's start: no byte order mark read or written
// Bytes of a character cut by a read's end, which wait for the next read.
constexpr size_t HELD_MOST = 16;

struct PieceRun {
    PieceWorkspace& workspace;
    const PieceConversion& conversion;
    ByteWriter writer;
    bool writeFailed;
};

bool HoldsCr(const PieceConversion& conversion, const ShiftState& state) {
    return conversion.settings.lineEnds == LineEnds::LF && state.afterCr;
}

void StartPiece(PieceRun& run, const ShiftState& start) {
    EncodingSettings settings = run.conversion.settings;
    const bool atStart = (start.kanaShift & PAST_START) == 0;
    if (!atStart) settings.byteOrderMark = false;
    EncodingConversion& c = run.workspace.encodings;
    StartEncodingConversion(&c, settings, start.kanjiShift);
    c.decoder.shiftOut = (start.kanaShift & SHIFTED_OUT) != 0;
    if (!atStart) c.decoder.atStart = false;
    c.lastWasCr = start.afterCr;
    run.workspace.tally = PieceTally{};
}

bool Write(PieceRun& run, const unsigned char* bytes, size_t count) {
    if (count != 0 && !run.writer.write(run.writer.context, bytes, static_cast<int32_t>(count))) run.writeFailed = true;
    return !run.writeFailed;
}

// The CR that ended the piece before, held under --line-ends lf: written
// unless the LF that opens this piece makes the two one line end.
bool WriteHeldCr(PieceRun& run, const ShiftState& start, unsigned char first) {
    if (!HoldsCr(run.conversion, start) || first == LF) return true;
    ++run.workspace.encodings.bytesOut;
    return Write(run, &CR, 1);
}

// Converts bytes[0, length) on, into memory the writer lends where it
// does; `final`: nothing of the piece follows. Returns the bytes taken.
size_t ConvertBytes(PieceRun& run, const unsigned char* bytes, size_t length, bool final) {
    EncodingConversion& c = run.workspace.encodings;
    size_t at = 0;
    for (;;) {
        size_t room = 0;
        unsigned char* out = run.writer.lend != nullptr ? run.writer.lend(run.writer.context, &room) : nullptr;
        if (out == nullptr) {
            out = run.workspace.encodingOutput;
            room = sizeof run.workspace.encodingOutput;
        }
        const PieceResult piece = ConvertEncodingPiece(&c, bytes + at, length - at, final, out, room);
        at += piece.consumed;
        if (!Write(run, out, piece.produced)) return at;
        if (piece.finished || c.stopped || (piece.consumed == 0 && piece.produced == 0)) return at;
    }
}

// Converts the piece's last bytes: a final CR under --line-ends lf is
// held for the next piece (the conversion of what lies before it closes
// in ASCII, as the CR would have it).
void ConvertLastBytes(PieceRun& run, const unsigned char* bytes, size_t length, bool endsInCr) {
    const bool held = endsInCr && run.conversion.settings.lineEnds == LineEnds::LF;
    ConvertBytes(run, bytes, held ? length - 1 : length, true);
    EncodingConversion& c = run.workspace.encodings;
    if (held && !c.stopped) {
        // Read here, where the one stream reads it; counted out where it is written.
        ++c.bytesIn;
        ++c.characters;
    }
}

void FinishPiece(PieceRun& run, bool endsInCr, ShiftState* end) {
    const EncodingConversion& c = run.workspace.encodings;
    PieceTally& tally = run.workspace.tally;
    tally.outcome = OutcomeOf(c);
    tally.lines = c.line - 1;
    tally.openCharacters = c.characters - c.lineStart;
    end->kanjiShift = c.decoder.shift;
    end->kanaShift = static_cast<unsigned char>(PAST_START | (c.decoder.shiftOut ? SHIFTED_OUT : 0));
    end->afterCr = endsInCr;
}

int32_t ConvertEncodingText(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                            const unsigned char* text, size_t length, ByteWriter writer, ShiftState* end) {
    *end = start;
    workspace.tally = PieceTally{};  // an empty piece (a line runs through it) counts nothing
    if (length == 0) return 0;
    PieceRun run{workspace, conversion, writer, false};
    StartPiece(run, start);
    if (!WriteHeldCr(run, start, text[0])) return 1;
    const bool endsInCr = text[length - 1] == CR;
    ConvertLastBytes(run, text, length, endsInCr);
    FinishPiece(run, endsInCr, end);
    return run.writeFailed ? 1 : 0;
}

int32_t ConvertEncodingStream(PieceWorkspace& workspace, const PieceConversion& conversion, const ShiftState& start,
                              ByteReader reader, ByteWriter writer, ShiftState* end) {
    *end = start;
    PieceRun run{workspace, conversion, writer, false};
    StartPiece(run, start);
    unsigned char* const input = workspace.encodingInput;
    const size_t capacity = sizeof workspace.encodingInput;
    size_t held = 0;
    bool any = false;
    bool endsInCr = false;
    for (;;) {
        const size_t asked = capacity - held;
        bool failed = false;
        const int32_t got = reader.read(reader.context, input + held, static_cast<int32_t>(asked), &failed);
        if (failed) return 1;
        if (got > 0) {
            if (!any && !WriteHeldCr(run, start, input[held])) return 1;
            any = true;
            endsInCr = input[held + static_cast<size_t>(got) - 1] == CR;
        }
        held += static_cast<size_t>(got);
        // Fewer bytes than asked: the piece ends with them.
        if (static_cast<size_t>(got) < asked) break;
        const size_t taken = ConvertBytes(run, input, held, false);
        if (run.writeFailed) return 1;
        if (workspace.encodings.stopped) break;
        std::memmove(input, input + taken, held - taken);
        held -= taken;
        if (held > HELD_MOST) return 1;  // the engine takes every whole character
    }
    if (!any) return 0;
    if (!workspace.encodings.stopped) ConvertLastBytes(run, input, held, endsInCr);
    FinishPiece(run, endsInCr, end);
    return run.writeFailed ? 1 : 0;
}

void GuessAfterCr(const unsigned char* before, size_t length, ShiftState* state) {
    state->afterCr = length > 0 && before[length - 1] == CR;
    state->kanjiShift = JIS_ASCII;
    state->kanaShift = PAST_START;
}

bool GuessPlainCut(int32_t, const unsigned char* before, size_t length, ShiftState* state) {
    GuessAfterCr(before, length, state);
    return true;
}

// The shift that the last escape sequence among the bytes selects, and
// whether the last of SO and SI was SO; as the decoder reads them, under a
// mapping that reads ESC ( J as JIS X 0201 Roman or as ASCII.
template <bool READS_ROMAN>
bool GuessJisCut(int32_t, const unsigned char* before, size_t length, ShiftState* state) {
    GuessAfterCr(before, length, state);
    DecoderState decoder{};
    decoder.jisRoman = READS_ROMAN;
    bool shiftFound = false;
    bool shiftOutFound = false;
    for (size_t i = length; i-- > 0 && !(shiftFound && shiftOutFound);) {
        const unsigned char byte = before[i];
        if (!shiftOutFound && (byte == SHIFT_OUT || byte == SHIFT_IN)) {
            shiftOutFound = true;
            if (byte == SHIFT_OUT) state->kanaShift |= SHIFTED_OUT;
        } else if (!shiftFound && byte == ESCAPE && i + 2 < length && JisDecoder::ReadShift(decoder, before + i) != 0) {
            shiftFound = true;
            state->kanjiShift = decoder.shift;
        }
    }
    return true;
}

// The first place between two characters at or behind text[target], and
// the state the one stream is in there, for a source without line ends in
// reach: the engine's decoder names it. Behind it nothing is carried but
// the decoder's state (the target's encoders hold nothing: 7-bit JIS,
// which holds a shift and a katakana for its sound mark, gets no walk).
size_t WalkEncodingLine(const PieceConversion& conversion, const ShiftState& start, const unsigned char* text,
                        size_t length, size_t target, ShiftState* at) {
    const EncodingSettings& settings = conversion.settings;
    DecoderState decoder{};
    decoder.shift = start.kanjiShift;
    decoder.shiftOut = (start.kanaShift & SHIFTED_OUT) != 0;
    decoder.atStart = (start.kanaShift & PAST_START) == 0 && settings.from == EncodingId::UTF_8;
    decoder.jisRoman = settings.mapping == MappingId::JIS ? JIS_MAPPING.jisRoman : WINDOWS_MAPPING.jisRoman;
    const size_t place = WalkToCharacter(settings.from, &decoder, text, length, target);
    if (place == NO_CHARACTER_PLACE) return NO_PLACE;
    *at = ShiftState{};
    at->kanjiShift = decoder.shift;
    at->kanaShift = static_cast<unsigned char>(PAST_START | (decoder.shiftOut ? SHIFTED_OUT : 0));
    at->afterCr = text[place - 1] == CR;
    return place;
}

size_t CloseEncodingText(const PieceConversion& conversion, const ShiftState& end, unsigned char* bytes) {
    const EncodingSettings& settings = conversion.settings;
    if ((end.kanaShift & PAST_START) == 0) {
        // No text at all: the one stream writes the byte order mark asked for, and nothing else.
        if (!settings.byteOrderMark || settings.to != EncodingId::UTF_8) return 0;
        static const unsigned char MARK[3] = {0xEF, 0xBB, 0xBF};
        std::memcpy(bytes, MARK, sizeof MARK);
        return sizeof MARK;
    }
    if (!HoldsCr(conversion, end)) return 0;
    bytes[0] = CR;
    return 1;
}

}  // namespace

PieceConversion EncodingPieceConversion(const EncodingSettings& settings) {
    const JoinTraits traits = TraitsOfJoin(settings.from, settings.to);
    PieceConversion record{};
    record.mode = 0;
    record.convertText = ConvertEncodingText;
    record.convertStream = ConvertEncodingStream;
    record.guessState = settings.from != EncodingId::JIS     ? GuessPlainCut
                        : settings.mapping == MappingId::JIS ? GuessJisCut<JIS_MAPPING.jisRoman>
                                                             : GuessJisCut<WINDOWS_MAPPING.jisRoman>;
    // As far back as the DLL's JIS conversion looks for its shift.
    record.guessReach = traits.sourceHasShiftState ? 16 * 1024 : 0;
    record.shiftCarried = traits.sourceHasShiftState;
    record.densestOutput = traits.densestOutputPerInputByte;
    record.endsAtMark = false;
    record.closeText = CloseEncodingText;
    record.settings = settings;
    // A JIS source's places hang on its shift, which a piece behind a line
    // end only guesses; a JIS target's output on what its encoder holds.
    if (settings.from != EncodingId::JIS && settings.to != EncodingId::JIS) record.walk = WalkEncodingLine;
    return record;
}
