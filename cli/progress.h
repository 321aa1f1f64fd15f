// What a conversion tells its user besides its errors: a progress line on a
// terminal, as zstd and pv draw one, a summary line per file on request, and
// the warnings unless asked to be quiet.
//
// The line is drawn by a timer, never by the conversion: the driver adds
// each block's source bytes to a counter once the block is written, and the
// timer reads the counters ten times a second. It shows once a run has
// taken a second, and is erased before any other message and at the end.
#ifndef SLATELOAD_CLI_PROGRESS_H
#define SLATELOAD_CLI_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct ReportSettings {
    bool quiet;          // no progress line, no warnings
    bool verbose;        // one line per file
    bool forceProgress;  // the line even where standard error is no terminal
};

// The figures of one run, over every file it converts.
struct ConversionReport {
    bool verbose = false;
    bool drawn = false;                  // the progress line is wanted
    std::atomic<uint64_t> bytesDone{0};  // source bytes converted and written
    uint64_t bytesTotal = 0;             // meaningful when totalKnown
    bool totalKnown = false;             // every source is a regular file
    std::atomic<int> filesDone{0};       // in place: files finished, well or not
    int filesTotal = 0;                  // in place: the files named; 0 otherwise
    std::chrono::steady_clock::time_point started;
};

// Sets the run's report up (whether it draws, and the totals it shows) and
// starts the timer when the line is wanted; gives nullptr when nothing but
// errors and warnings is to be reported. Called once per run, before it.
// For a conversion into standard output, toStandardOutput.
ConversionReport* StartReport(const ReportSettings& settings, bool inPlace, char* const* sources, int count,
                              bool toStandardOutput);
// Stops the timer and erases the line.
void FinishReport(ConversionReport* report);

// The counter the block driver adds to, or nullptr when nobody asks.
std::atomic<uint64_t>* ProgressCounter(ConversionReport* report);

// One conversion of a file: its start, and its summary line when verbose.
struct FileReport {
    std::chrono::steady_clock::time_point started;
    uint64_t bytesBefore;
};
FileReport StartFileReport(ConversionReport* report);
void FinishFileReport(ConversionReport* report, const FileReport& file, const char* sourceName, const char* targetName,
                      int source, int target, uint64_t replacedCount);
// In place: one more file finished.
void CountFileDone(ConversionReport* report);

// Writes one message line on standard error, the progress line erased
// first; a warning ("slateload: warning: ...") is dropped when quiet.
void WriteMessageLine(const char* line);

// The progress line's text.
struct ProgressFigures {
    uint64_t bytesDone;
    uint64_t bytesTotal;
    bool totalKnown;
    int filesDone;
    int filesTotal;  // 0: not in place
    double seconds;
};
std::string ProgressLine(const ProgressFigures& figures);
// Bytes as people read them: 512 B, 12.3 kB, 45.6 MB, 7.89 GB (powers of 1000).
std::string ReadableBytes(uint64_t bytes);

// What the progress line needs of the platform (progress_posix.cpp,
// progress_windows.cpp).
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();
// The size of the regular file a path names, or -1; never opens it.
long long PathSize(const char* path);
// One lock around everything written to standard error while the line is up.
void LockMessages();
void UnlockMessages();
// Calls tick() every `milliseconds` on a thread of its own until stopped.
bool StartTicker(void (*tick)(), int milliseconds);
void StopTicker();

#endif
