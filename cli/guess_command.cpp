/*
 * Guesses the encoding and line ends of each named input and prints one line for it. The names are
 * taken in order; a file is opened, streamed through one guesser state in chunks and closed before
 * its result is printed. A name that fails is reported and the rest still run, so a failure shows
 * in the final exit status without ending the loop.
 */
#include "guess_command.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "exit_status.h"
#include "file_conversion.h"
#include "guess.h"
#include "options.h"
#include "platform_files.h"

namespace {

constexpr size_t READ_SIZE = 64 * 1024;

// The whole file streamed through the guesser, so that its line ends are
// counted to the end, in a buffer of a fixed size whatever the file's.
bool GuessFile(int file, EncodingGuess* guess, int* error) {
    // Static keeps the 64 KiB off the stack. Inputs are read one after another, so they can share
    // it; two calls must not overlap.
    static unsigned char buffer[READ_SIZE];
    const std::atomic<bool> stop{false};
    GuessState state;
    StartGuess(&state);
    for (;;) {
        const long count = ReadSome(file, buffer, sizeof buffer, &stop, error);
        if (count < 0) return false;
        if (count == 0) break;
        GuessMore(&state, buffer, static_cast<size_t>(count));
    }
    *guess = FinishGuess(&state, GuessEnd::WHOLE_TEXT);
    return true;
}

// Returns whether the file was read and its encoding is known.
bool GuessOne(const char* path) {
    const bool standardInput = std::strcmp(path, "-") == 0;
    int error = 0;
    if (standardInput && StandardInputWasClosed()) {
        Complain("slateload: cannot read standard input: %s", DescribeError(EBADF));
        return false;
    }
    const int file = standardInput ? STANDARD_INPUT : OpenSource(path, false, &error);
    if (file < 0) {
        Complain("slateload: cannot open '%s': %s", path, DescribeError(error));
        return false;
    }
    EncodingGuess guess;
    const bool read = GuessFile(file, &guess, &error);
    // Standard input was not opened here and stays open. A close failure gets its own variable, so
    // it cannot overwrite the read error reported below.
    if (!standardInput) {
        int closeError = 0;
        CloseFile(file, &closeError);
    }
    if (!read) {
        Complain("slateload: cannot read '%s': %s", path, DescribeError(error));
        return false;
    }
    std::printf("%s: %s (%s)\n", path, EncodingName(guess.encoding), LineEndsName(guess.lineEnds));
    // An unknown encoding still gets its output line, but counts as a failure.
    return guess.encoding != GuessedEncoding::UNKNOWN;
}

}  // namespace

int GuessFiles(char** paths, int pathCount) {
    const char* const standardInput = "-";
    const char* const* const names = pathCount > 0 ? paths : &standardInput;
    bool allKnown = true;
    for (int i = 0; i < (pathCount > 0 ? pathCount : 1); ++i)
        if (!GuessOne(names[i])) allKnown = false;
    const int written = FinishStandardOutput("the guesses");
    return allKnown && written == EXIT_OK ? EXIT_OK : EXIT_FAILED;
}
