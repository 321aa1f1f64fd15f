// The progress line's text, apart from the drawing so that it can be tested.
#include <cinttypes>
#include <cstdio>

#include "progress.h"

// The raw count picks the decimal unit before any rounding: 999 stays whole as "999 B", while
// 1500000 is divided by 1e6 and gives "1.5 MB".
std::string ReadableBytes(uint64_t bytes) {
    char text[32];
    const double value = static_cast<double>(bytes);
    if (bytes < 1000) std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    else if (bytes < 1000 * 1000) std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    else if (bytes < 1000 * 1000 * 1000) std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    else std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    return text;
}

std::string ProgressLine(const ProgressFigures& figures) {
    std::string line = "slateload: ";
    char part[64];
    if (figures.filesTotal > 0) {
        std::snprintf(part, sizeof part, "%d of %d file%s, ", figures.filesDone, figures.filesTotal,
                      figures.filesTotal == 1 ? "" : "s");
        line += part;
    }
    line += ReadableBytes(figures.bytesDone);
    if (figures.totalKnown) {
        line += " of " + ReadableBytes(figures.bytesTotal);
        if (figures.bytesTotal > 0) {
            // The count is held to the total so the share cannot pass 100%. The division rounds
            // down: 999 of 1000 gives 99900 / 1000 = 99, and 100% shows only once the total is
            // reached.
            const uint64_t done = figures.bytesDone < figures.bytesTotal ? figures.bytesDone : figures.bytesTotal;
            std::snprintf(part, sizeof part, " (%d%%)", static_cast<int>(done * 100 / figures.bytesTotal));
            line += part;
        }
    }
    // With no time elapsed the rate is 0, which avoids a division by zero.
    const double rate = figures.seconds > 0 ? static_cast<double>(figures.bytesDone) / figures.seconds / 1e6 : 0;
    std::snprintf(part, sizeof part, rate < 10 ? ", %.1f MB/s" : ", %.0f MB/s", rate);
    return line + part;
}
