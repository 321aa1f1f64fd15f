// The convert command over files: SOURCE to TARGET ("-" for the standard
// streams), or files converted in place.
#ifndef SLATELOAD_CLI_FILE_CONVERSION_H
#define SLATELOAD_CLI_FILE_CONVERSION_H

#include <cstdint>

#include "exit_status.h"

struct ConversionReport;  // progress.h

struct ConvertOptions {
    int32_t mode;
    int threads;                         // 0: as many as help
    ConversionReport* report;            // the progress line and the summaries; null: errors and warnings only
    const char* backupSuffix = nullptr;  // in place: the original kept as FILE plus this; nullptr: not kept
};

// Takes the standard streams as the program found them; call once, first.
void TakeStandardStreams();

int ConvertFileToFile(const ConvertOptions& options, const char* sourcePath, const char* targetPath);
// Converts every file, spreading files and their blocks over the threads;
// a failure names its file, and the others go on.
int ConvertFilesInPlace(const ConvertOptions& options, char* const* paths, int count);

#endif
