// The guess command: which encoding each file is in, and how its lines end.
#ifndef SLATELOAD_CLI_GUESS_COMMAND_H
#define SLATELOAD_CLI_GUESS_COMMAND_H

// slateload guess [FILE]...: the FILEs, its options parsed already. One
// line per file, "FILE: ENCODING (LINE ENDS)"; no FILE, or "-", is standard
// input, named "-". Exit 0 when every file was read and guessed, 1 when one
// could not be read or its encoding is unknown, 2 for a bad command line.
int GuessFiles(char** paths, int pathCount);

#endif
