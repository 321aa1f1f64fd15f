#include "progress.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "exit_status.h"
#include "platform_console.h"
#include "platform_files.h"

namespace {

constexpr int TICK_MILLISECONDS = 100;  // at most ten redraws a second
constexpr double FIRST_DRAW_SECONDS = 1.0;
const char WARNING_PREFIX[] = "slateload: warning:";

// Standard error is one for the process, and so is its line.
struct Screen {
    ConversionReport report;
    bool quiet = false;
    bool ticking = false;
    size_t shownLength = 0;  // the columns of the line on the terminal, 0 when none
};
Screen screen;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Called with the messages locked.
void EraseLine() {
    if (screen.shownLength == 0) return;
    const std::string blank = "\r" + std::string(screen.shownLength, ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    screen.shownLength = 0;
    ProgressLineShows(0);
}

void DrawLine() {
    ConversionReport& report = screen.report;
    const double seconds = SecondsSince(report.started);
    if (seconds < FIRST_DRAW_SECONDS) return;
    const std::string line =
        ProgressLine({report.bytesDone.load(std::memory_order_relaxed), report.bytesTotal, report.totalKnown,
                      report.filesDone.load(std::memory_order_relaxed), report.filesTotal, seconds});
    std::string text = "\r" + line;
    // A shorter line covers the end of the longer one before it.
    if (line.size() < screen.shownLength) text += std::string(screen.shownLength - line.size(), ' ');
    // An interrupt erases the line it finds showing; after one, none is drawn.
    if (!StartProgressDraw()) return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    if (line.size() > screen.shownLength) screen.shownLength = line.size();
    ProgressLineShows(screen.shownLength);
}

void Tick() {
    LockMessages();
    if (screen.ticking) DrawLine();
    UnlockMessages();
}

// The total of the sources, by name, without opening any (a FIFO would
// wait for its writer); false when one is not a regular file. In place, a
// file named more than once (again, or through a link) is converted once,
// and so counts once, in the bytes and in *files.
bool SourcesTotal(bool inPlace, char* const* sources, int count, uint64_t* total, int* files) {
    *total = 0;
    *files = count;
    bool known = true;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (int i = 0; i < count; ++i) {
        const long long size =
            std::strcmp(sources[i], "-") == 0 ? RegularFileSize(STANDARD_INPUT) : PathSize(sources[i]);
        if (size < 0) {
            known = false;
            continue;
        }
        FileIdentity identity;
        if (inPlace && IdentifyPath(sources[i], &identity) && identity.keepsBytes &&
            !seen.emplace(identity.volume, identity.index).second) {
            --*files;
            continue;
        }
        *total += static_cast<uint64_t>(size);
    }
    // A file in place that is missing or no regular file is refused at once:
    // the others still make the total.
    return known || inPlace;
}

}  // namespace

ConversionReport* StartReport(const ReportSettings& settings, bool inPlace, char* const* sources, int count,
                              bool toStandardOutput) {
    screen.quiet = settings.quiet;
    ConversionReport& report = screen.report;
    report.verbose = settings.verbose;
    // On a terminal that shows the converted text too, the line would land
    // in the middle of it.
    const bool terminal = StandardErrorIsTerminal() && !(toStandardOutput && StandardOutputIsTerminal());
    report.drawn = !settings.quiet && (settings.forceProgress || terminal);
    if (!report.drawn && !report.verbose) return nullptr;
    report.started = std::chrono::steady_clock::now();
    if (report.drawn) {
        int files = 0;
        report.totalKnown = SourcesTotal(inPlace, sources, count, &report.bytesTotal, &files);
        report.filesTotal = inPlace ? files : 0;
        screen.ticking = true;
        if (!StartTicker(Tick, TICK_MILLISECONDS)) screen.ticking = false;
    }
    return &report;
}

void FinishReport(ConversionReport* report) {
    if (report == nullptr) return;
    if (screen.ticking) StopTicker();
    LockMessages();
    screen.ticking = false;
    EraseLine();
    UnlockMessages();
}

std::atomic<uint64_t>* ProgressCounter(ConversionReport* report) {
    return report != nullptr ? &report->bytesDone : nullptr;
}

FileReport StartFileReport(ConversionReport* report) {
    return {std::chrono::steady_clock::now(), report != nullptr ? report->bytesDone.load() : 0};
}

void FinishFileReport(ConversionReport* report, const FileReport& file, const char* sourceName, const char* targetName,
                      int source, int target, uint64_t replacedCount) {
    if (report == nullptr || !report->verbose) return;
    const double seconds = SecondsSince(file.started);
    // A regular source's size; a stream's bytes are what the counter took,
    // for a stream is only ever converted alone.
    const long long sourceSize = RegularFileSize(source);
    const uint64_t bytesIn =
        sourceSize >= 0 ? static_cast<uint64_t>(sourceSize) : report->bytesDone.load() - file.bytesBefore;
    const long long bytesOut = RegularFileSize(target);
    char out[48];
    if (bytesOut >= 0) std::snprintf(out, sizeof out, "%lld out", bytesOut);
    else std::snprintf(out, sizeof out, "the bytes out not counted (not a file)");
    char line[8192];
    const std::string names = std::strcmp(sourceName, targetName) == 0
                                  ? "'" + std::string(sourceName) + "' in place"
                                  : "'" + std::string(sourceName) + "' to '" + std::string(targetName) + "'";
    std::snprintf(line, sizeof line,
                  "slateload: %s: %" PRIu64 " bytes in, %s, %" PRIu64 " character%s replaced, %.3f s, %.1f MB/s",
                  names.c_str(), bytesIn, out, replacedCount, replacedCount == 1 ? "" : "s", seconds,
                  seconds > 0 ? static_cast<double>(bytesIn) / seconds / 1e6 : 0.0);
    WriteMessageLine(line);
}

void Complain(const char* format, ...) {
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    WriteMessageLine(line);  // the progress line erased first; a warning dropped when quiet
}

void CountFileDone(ConversionReport* report) {
    if (report != nullptr) report->filesDone.fetch_add(1, std::memory_order_relaxed);
}

void WriteMessageLine(const char* line) {
    if (screen.quiet && std::strncmp(line, WARNING_PREFIX, sizeof WARNING_PREFIX - 1) == 0) return;
    LockMessages();
    EraseLine();
    WriteErrorLine(line);
    UnlockMessages();
}
