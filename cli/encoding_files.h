// slateload convert --from ENC --to ENC: a file, or a standard stream,
// through the engine of encodings (convert/encodings/), refusing bad input
// unless told to replace it.
#ifndef SLATELOAD_CLI_ENCODING_FILES_H
#define SLATELOAD_CLI_ENCODING_FILES_H

#include "encoding_conversion.h"
#include "file_conversion.h"

struct EncodingJob {
    encodings::EncodingSettings settings;
    bool inPlace;
    bool verbose;    // a line per file, and the characters outside JIS X 0208 by name
    bool quiet;      // no warnings
    bool guessFrom;  // --from auto: settings.from is guessed for each source
};

// Parses the value of --from, --to, --mapping or --line-ends; false for one it does not know.
bool ParseEncodingName(const char* value, encodings::EncodingId* encoding);
bool ParseMapping(const char* value, encodings::MappingId* mapping);
bool ParseLineEnds(const char* value, encodings::LineEnds* lineEnds);

// Converts paths[0] into paths[1] (either missing, or "-": a standard
// stream), or with inPlace each path in place, by the rules of every
// conversion's files (file_conversion.h: a TARGET written whole or not at
// all, the source never its own target, --backup). An exit status.
int ConvertEncodingFiles(const EncodingJob& job, ConvertOptions options, char** paths, int pathCount);

#endif
