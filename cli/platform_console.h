// How the slateload program meets its user: the standard streams, the error
// lines, and the interrupts (Ctrl-C, and on POSIX systems the signals from
// outside that end a program) that erase the progress line and remove the
// temporary files before the program ends.
#ifndef SLATELOAD_CLI_PLATFORM_CONSOLE_H
#define SLATELOAD_CLI_PLATFORM_CONSOLE_H

#include <cstddef>

struct FileSite;  // platform_files.h

// Writes one line of UTF-8 text, and a line end, to standard error, legibly
// on a Windows console too.
void WriteErrorLine(const char* line);

// Makes the standard streams carry bytes, not text, and keeps descriptors 0
// to 2 from ever going to a file the program opens: a closed one is held by
// the null device. Tells which of standard input and output were closed.
void PrepareStandardStreams(bool* inputClosed, bool* outputClosed);

// The progress line and an interrupt: the line is drawn only when
// StartProgressDraw lets it (no more once an interrupt came), and then
// ProgressLineShows says how many columns of it show; erasing it says 0.
// An interrupt (one of those that remove the temporary files below) that comes while a line shows
// waits for a draw under way and erases the line before the program ends.
// The first draw installs the interrupt handling.
bool StartProgressDraw();
void ProgressLineShows(size_t columns);

// The temporary files an interrupt removes (CreateTemporaryFile's). Between
// BeginRegistration and EndRegistration, on one thread, the file `name` in
// the site's folder is created: interrupts wait meanwhile, so that none
// falls between the creation and the registration. Gives the registration,
// -1 when the name cannot be kept.
int BeginRegistration(const FileSite& site, const char* name);
// Ends that: a file created is removed by an interrupt until
// KeepOnInterrupt. Gives the registration, -1 when nothing was created.
int EndRegistration(int registration, bool created);
// The end of that, once the file is renamed or removed.
void KeepOnInterrupt(int registration);
// Around a swap of a registered file's name with the name of the file it
// replaces, on one thread: interrupts wait, so none removes either file.
void BeginSwap(int registration);
void EndSwap(int registration);

#endif
