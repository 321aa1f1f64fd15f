#include "encoding_files.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_conversion.h"
#include "encoding_pieces.h"
#include "exit_status.h"
#include "guess.h"
#include "platform_files.h"
#include "progress.h"
#include "source_check.h"

using encodings::EncodingId;
// The engine's outcome, and the time the program took for it.
struct EncodingOutcome : encodings::EncodingOutcome {
    double seconds;
    const char* guessed;  // --from auto: the encoding guessed ("ascii": read as utf-8), else null
    bool guessedWhole;    // from the whole file, not only its first bytes
};

namespace {

// --from auto reads a regular file of at most GUESS_WHOLE_MOST bytes whole
// for the guess, apart from the conversion; anything else (a larger file, a
// pipe, a terminal) is guessed from its first GUESS_PREFIX bytes, which the
// conversion of a stream then takes from the buffer.
constexpr long long GUESS_WHOLE_MOST = 64ll << 20;
constexpr size_t GUESS_PREFIX = 1 << 20;

char Lower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

bool SameWord(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

int FileError(const char* verb, const char* path, int error) {
    Complain("slateload: cannot %s '%s': %s", verb, path, DescribeError(error));
    return EXIT_FAILED;
}

std::string Utf8Of(uint32_t scalar) {
    std::string text;
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | scalar >> 6);
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | scalar >> 12);
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | scalar >> 18);
        text += static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return text;
}

// "LINE:COLUMN: what", for the first bad place.
std::string DescribePlace(const EncodingJob& job, const encodings::BadPlace& place) {
    char where[64];
    std::snprintf(where, sizeof where, "%llu:%llu: ", static_cast<unsigned long long>(place.line),
                  static_cast<unsigned long long>(place.column));
    std::string text = where;
    const std::string bytes = BytesInHex(place.bytes, place.length);
    if (place.notText) {
        text += "not ";
        text += encodings::EncodingName(job.settings.from);
        text += " text: bytes " + bytes;
    } else {
        char character[16];
        std::snprintf(character, sizeof character, "U+%04X", static_cast<unsigned>(place.character));
        text += character;
        if (place.character >= 0x20) text += " " + Utf8Of(place.character);
        text += " (bytes " + bytes + ") has no place in ";
        text += encodings::EncodingName(job.settings.to);
        if (job.settings.mapping == encodings::MappingId::JIS) text += " under the jis mapping";
    }
    return text;
}

// --from auto: guesses the source's encoding into job->settings.from, from
// the whole of a small regular file or from the first GUESS_PREFIX bytes of
// anything else: a regular file is read where it lies, its position kept,
// and the conversion reads it again; the bytes of a stream stay in `input`
// (*held of them, *ended when that was all), for the conversion to start
// with. False, having said so, when the source cannot be read or its
// encoding is unknown.
bool GuessSource(EncodingJob* job, const StreamEnds& ends, std::vector<unsigned char>* input, size_t* held, bool* ended,
                 EncodingOutcome* outcome) {
    GuessState state;
    StartGuess(&state);
    const long long size = RegularFileSize(ends.source);
    const long long position = size >= 0 ? CurrentOffset(ends.source) : -1;
    int error = 0;
    const bool whole = position >= 0 && size - position <= GUESS_WHOLE_MOST;
    if (position >= 0) {
        const uint64_t most = whole ? UINT64_MAX : GUESS_PREFIX;
        for (uint64_t done = 0; done < most;) {
            const size_t want = most - done < input->size() ? static_cast<size_t>(most - done) : input->size();
            const long got = ReadAt(ends.source, input->data(), want, static_cast<uint64_t>(position) + done, &error);
            if (got > 0) GuessMore(&state, input->data(), static_cast<size_t>(got));
            if (error != 0 || got <= 0) break;
            done += static_cast<uint64_t>(got);
        }
        SetOffset(ends.source, position);  // a read at an offset moves it on Windows
    } else {
        const std::atomic<bool> stop(false);
        while (*held < GUESS_PREFIX) {
            const long got = ReadSome(ends.source, input->data() + *held, GUESS_PREFIX - *held, &stop, &error);
            if (got < 0) break;
            if (got == 0) {
                *ended = true;
                break;
            }
            *held += static_cast<size_t>(got);
        }
        if (!*ended && error == 0 && *held < GUESS_PREFIX) error = EIO;
        if (error == 0) GuessMore(&state, input->data(), *held);
    }
    if (error != 0) {
        FileError("read", ends.sourceName, error);
        return false;
    }
    const EncodingGuess guess = FinishGuess(&state, whole || *ended ? GuessEnd::WHOLE_TEXT : GuessEnd::PREFIX);
    EncodingId from;
    switch (guess.encoding) {
    case GuessedEncoding::SHIFT_JIS: from = EncodingId::SHIFT_JIS; break;
    case GuessedEncoding::JIS: from = EncodingId::JIS; break;
    case GuessedEncoding::EUC_JP: from = EncodingId::EUC_JP; break;
    case GuessedEncoding::UTF_8: from = EncodingId::UTF_8; break;
    case GuessedEncoding::ASCII: from = EncodingId::UTF_8; break;  // the same bytes in all four
    default:
        Complain("slateload: cannot tell the encoding of '%s' (%s): name it with --from ENC", ends.sourceName,
                 whole || *ended ? "the whole text" : "its first megabyte");
        return false;
    }
    job->settings.from = from;
    outcome->guessed = EncodingName(guess.encoding);
    outcome->guessedWhole = whole || *ended;
    return true;
}

// Converts source into target (opening it first when it is -1) in the
// block runner's pieces, on ends.threads threads. Reports a failure to read
// or write itself; a bad place stops the conversion behind the text before
// it, and the caller tells of it. With --from auto, the guess comes first
// and sets the job's source encoding.
bool RunConversion(EncodingJob& job, const StreamEnds& ends, int* target, EncodingOutcome* outcome, bool* ioFailed) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> input(job.guessFrom ? GUESS_PREFIX : 0);
    size_t held = 0;
    bool ended = false;
    *ioFailed = false;
    if (job.guessFrom && !GuessSource(&job, ends, &input, &held, &ended, outcome)) {
        *ioFailed = true;
        return false;
    }
    const PieceConversion conversion = EncodingPieceConversion(job.settings);
    BlockJob blocks{&conversion,     ends.source,      *target,           ends.threads,
                    ends.openTarget, ends.openContext, ends.progressBytes};
    if (held != 0 || ended) {
        blocks.prefix = input.data();
        blocks.prefixLength = held;
        blocks.prefixEnded = ended;
    }
    BlockOutcome result;
    if (!ConvertBlocks(blocks, &result)) {
        *ioFailed = true;
        if (result.targetNotOpened) return false;
        if (result.outOfMemory) {
            Complain("slateload: cannot convert '%s': not enough memory", ends.sourceName);
            return false;
        }
        const int error = result.error != 0 ? result.error : EIO;
        FileError(result.readFailed ? "read" : "write", result.readFailed ? ends.sourceName : ends.targetName, error);
        return false;
    }
    static_cast<encodings::EncodingOutcome&>(*outcome) = result.tally.outcome;
    outcome->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !outcome->stopped;
}

void Report(const EncodingJob& job, const char* sourceName, const char* targetName, const EncodingOutcome& outcome) {
    if (!job.quiet && outcome.hasBad && !outcome.stopped)
        Complain("slateload: warning: '%s': %llu bad place%s replaced; the first at %s", sourceName,
                 static_cast<unsigned long long>(outcome.replaced), outcome.replaced == 1 ? "" : "s",
                 DescribePlace(job, outcome.firstBad).c_str());
    if (!job.quiet && outcome.outsideJisX0208 != 0) {
        std::string names;
        if (job.verbose) {
            names = ":";
            for (unsigned i = 0; i < outcome.outsideFirstCount; ++i) {
                const unsigned pointer = outcome.outsideFirst[i];
                char code[24];
                std::snprintf(code, sizeof code, " %s (JIS %02X%02X)",
                              Utf8Of(encodings::UnicodeOfPointer(job.settings.mapping, pointer)).c_str(),
                              pointer / encodings::CELLS + 0x21, pointer % encodings::CELLS + 0x21);
                names += code;
            }
            if (outcome.outsideJisX0208 > outcome.outsideFirstCount) names += " ...";
        }
        Complain(
            "slateload: warning: '%s': %llu character%s outside JIS X 0208 (NEC's and IBM's extensions), "
            "as code page 50220 writes them: strict ISO-2022-JP readers refuse them%s",
            targetName, static_cast<unsigned long long>(outcome.outsideJisX0208),
            outcome.outsideJisX0208 == 1 ? "" : "s", names.c_str());
    }
    if (job.verbose && outcome.guessed != nullptr)
        Complain("slateload: '%s': guessed %s from %s", sourceName, outcome.guessed,
                 outcome.guessedWhole ? "the whole text" : "its first megabyte");
    if (job.verbose) {
        const double megabytes = static_cast<double>(outcome.bytesIn) / 1e6;
        Complain(
            "slateload: '%s': %s to %s (%s mapping): %llu bytes in, %llu out, %llu replaced, %llu widened, "
            "%.2f s, %.0f MB/s",
            sourceName, encodings::EncodingName(job.settings.from), encodings::EncodingName(job.settings.to),
            job.settings.mapping == encodings::MappingId::JIS ? "jis" : "windows",
            static_cast<unsigned long long>(outcome.bytesIn), static_cast<unsigned long long>(outcome.bytesOut),
            static_cast<unsigned long long>(outcome.replaced), static_cast<unsigned long long>(outcome.widened),
            outcome.seconds, outcome.seconds > 0 ? megabytes / outcome.seconds : 0.0);
    }
}

// Tells of the bad place that stopped the conversion of sourceName.
int BadInput(const EncodingJob& job, const char* sourceName, const EncodingOutcome& outcome) {
    Complain("slateload: %s:%s (--lossy replaces it)", sourceName, DescribePlace(job, outcome.firstBad).c_str());
    return EXIT_FAILED;
}

// One file or stream, through the temporary-file rules of every conversion
// (file_conversion.h), which call it with the ends opened.
int RunEncodingConversion(const void* context, const StreamEnds& ends) {
    EncodingJob job = *static_cast<const EncodingJob*>(context);  // its own: --from auto sets the source's encoding
    int target = ends.target;
    EncodingOutcome outcome{};
    bool ioFailed = false;
    if (!RunConversion(job, ends, &target, &outcome, &ioFailed))
        return ioFailed ? EXIT_FAILED : BadInput(job, ends.sourceName, outcome);
    Report(job, ends.sourceName, ends.targetName, outcome);
    return EXIT_OK;
}

}  // namespace

bool ParseEncodingName(const char* value, EncodingId* encoding) { return encodings::EncodingByName(value, encoding); }

bool ParseMapping(const char* value, encodings::MappingId* mapping) {
    if (SameWord(value, "windows")) *mapping = encodings::MappingId::WINDOWS;
    else if (SameWord(value, "jis")) *mapping = encodings::MappingId::JIS;
    else return false;
    return true;
}

bool ParseLineEnds(const char* value, encodings::LineEnds* lineEnds) {
    if (SameWord(value, "keep")) *lineEnds = encodings::LineEnds::KEEP;
    else if (SameWord(value, "crlf")) *lineEnds = encodings::LineEnds::CRLF;
    else if (SameWord(value, "lf")) *lineEnds = encodings::LineEnds::LF;
    else return false;
    return true;
}

int ConvertEncodingFiles(const EncodingJob& job, ConvertOptions options, char** paths, int pathCount) {
    const StreamConversion conversion{RunEncodingConversion, &job};
    options.stream = &conversion;
    if (job.inPlace) return ConvertFilesInPlace(options, paths, pathCount);
    char dash[] = "-";
    return ConvertFileToFile(options, pathCount > 0 ? paths[0] : dash, pathCount > 1 ? paths[1] : dash);
}
