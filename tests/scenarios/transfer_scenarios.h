// The transfer scenarios that the host tests (over the stand-in for the
// Windows calls) and the Wine tests (over the real Windows API) both walk:
// one table of plain data, no Windows or test-framework headers.
//
// A runner walks SCENARIOS, and runs each scenario twice, with the delete
// flag 0 and 1 (a runner with the wide exports may run each again through
// SlateLoadW and SlateSaveW, with the path widened). For one run it:
//   1. works in a folder of its own, which is also the current folder (the
//      empty path's temporary name, ".tmp", lies there), and clears it;
//   2. sets up `path` (see PathKind), `file` at the path and `temp` at its
//      temporary name, path + ".tmp" (NO_BYTES: no such file);
//   3. sets up the clipboard (see ClipboardBefore): `clipboardText` is the
//      whole CF_TEXT block, NULs included, exactly as another program placed it;
//   4. sets the thread's last error to something no call leaves (the Wine
//      runner uses 0x12345678), calls `call` with the path, `mode` and the
//      flag, and reads the last error at once;
//   5. checks:
//      - the result is `result`; if it is 0, the last error is `error`
//        (ANY_ERROR: any code but 0 and the one set in step 4); if it is 1
//        on a READ_ONLY_FILE, the last error is SLATELOAD_ERROR_NOT_DELETED
//        with flag 1 and 0 with flag 0;
//      - the file at the path is `fileAfter` with flag 0; with flag 1 it is
//        gone (NO_BYTES), except where the path is a DIRECTORY, a HELD_FILE
//        or a READ_ONLY_FILE, which the flag cannot delete, and which stay
//        as they were;
//      - the temporary file is `tempAfter`, whatever the flag (for
//        TEMP_DIRECTORY the directory must still be there instead);
//      - ClipboardAfter::UNCHANGED: the clipboard holds what step 3 put
//        there (no text, for NO_TEXT); LOADED: its CF_TEXT block is `loaded`
//        followed by at least 64 NULs and nothing else;
//      - the clipboard is closed and every file the call opened is closed.
// Every CF_TEXT block here ends in a NUL: the real clipboard makes the last
// byte of a block without one a NUL, so such a block belongs to the host
// tests alone.
// The error codes are the values Windows uses (a stand-in gives the same);
// the SLATELOAD_ERROR_ codes are the DLL's own, from slateload.h.
//
// The texts are 日本, a line end, ｶﾞ (half-width, with its voiced mark) and
// "a": Shift_JIS with LF line ends, and what the converter makes of them,
// JIS X 0208 with ガ widened, CR LF line ends. They were written with Python's
// shift_jis and iso2022_jp codecs; the Wine runner checks them again against
// the files make_samples.py writes with those codecs (TEXTS gives the names).
#ifndef SLATELOAD_TESTS_TRANSFER_SCENARIOS_H
#define SLATELOAD_TESTS_TRANSFER_SCENARIOS_H

#include <cstddef>
#include <cstdint>

#include "slateload.h"

namespace transfer_scenarios {

// Bytes, NULs allowed; data == nullptr means "no such file" or "no text".
struct Blob {
    const char* data;
    size_t length;
};
// A literal's bytes without the NUL the compiler puts behind it.
template <size_t N>
constexpr Blob B(const char (&text)[N]) {
    return {text, N - 1};
}
constexpr Blob NO_BYTES = {nullptr, 0};

enum class Call { LOAD, SAVE };

enum class PathKind {
    FILE,            // "text.txt" in the folder
    NULL_PATH,       // a null pointer; `temp` then names ".tmp" in the folder
    EMPTY,           // ""; `temp` names ".tmp" in the folder
    TOO_LONG,        // 'x' repeated one byte past the limit: 512 bytes, 508 for modes 1 and 2
    MISSING_FOLDER,  // "no-such-folder/text.txt", a folder that does not exist
    DIRECTORY,       // "text.txt" is an empty directory
    HELD_FILE,       // "text.txt" holds `file` and another process holds it open without sharing
    TEMP_DIRECTORY,  // "text.txt" holds `file`, and "text.txt.tmp" is an empty directory
    READ_ONLY_FILE,  // "text.txt" holds `file` and has the read-only attribute (its owner may not write it)
    // Paths that name no file of their own, refused before anything is
    // touched. The folder "folder" exists; `temp` is path + ".tmp" as the
    // system reads it ("folder\.tmp", or ".tmp" in the current folder for "Z:").
    TRAILING_BACKSLASH,  // "folder\"
    TRAILING_SLASH,      // "folder/"
    LAST_PART_DOT,       // "folder\."
    LAST_PART_DOT_DOT,   // "folder/.."
    BARE_DRIVE,          // "Z:", the drive's current folder (Wine's Z: holds the test's folder)
    DOTS_OR_SPACES,      // a last part of dots and spaces, which the system trims away: DOTS_OR_SPACES_PATHS
    // A device's name, each of DEVICE_PATHS in turn, refused by modes 1 and
    // 2 before anything is opened (CON does not open in a process without a
    // console) or made (its name with ".tmp" behind it is the device again).
    // The folder "folder" exists and no file is made; after the call the
    // current folder and "folder" hold what they held before, and neither
    // the path nor the temporary name is read (NUL.tmp opens the device).
    DEVICE,
};

constexpr const char* DOTS_OR_SPACES_PATHS[] = {"folder\\...", "folder/....", "folder\\. .", "folder\\ "};
constexpr const char* DEVICE_PATHS[] = {"CON",  "conout$",    "CONIN$", "con.txt", "folder\\Con .txt",
                                        "CON:", "\\\\.\\CON", "NUL",    "nul.tmp", "COM1",
                                        "aux",  "lpt1.log",   "PRN",    "COM0",    "folder/LPT9. "};

// How many runs a row of the kind takes, one per path: one, but for the lists above.
constexpr size_t PathCount(PathKind kind) {
    return kind == PathKind::DOTS_OR_SPACES ? sizeof DOTS_OR_SPACES_PATHS / sizeof DOTS_OR_SPACES_PATHS[0]
           : kind == PathKind::DEVICE       ? sizeof DEVICE_PATHS / sizeof DEVICE_PATHS[0]
                                            : 1;
}

// The path of a run that a runner gives for a kind that names no file, or a
// device; nullptr for the other kinds.
constexpr const char* RefusedPath(PathKind kind, size_t run = 0) {
    return kind == PathKind::TRAILING_BACKSLASH  ? "folder\\"
           : kind == PathKind::TRAILING_SLASH    ? "folder/"
           : kind == PathKind::LAST_PART_DOT     ? "folder\\."
           : kind == PathKind::LAST_PART_DOT_DOT ? "folder/.."
           : kind == PathKind::BARE_DRIVE        ? "Z:"
           : kind == PathKind::DOTS_OR_SPACES    ? DOTS_OR_SPACES_PATHS[run]
           : kind == PathKind::DEVICE            ? DEVICE_PATHS[run]
                                                 : nullptr;
}

enum class ClipboardBefore {
    TEXT,     // `clipboardText` as CF_TEXT, nothing else
    NO_TEXT,  // emptied: no format at all
    HELD,     // `clipboardText` as CF_TEXT, and another window holds the clipboard open during the call
};

enum class ClipboardAfter { UNCHANGED, LOADED };

// The last-error values of Windows that the scenarios expect.
constexpr uint32_t ERROR_NONE = 0;
constexpr uint32_t FILE_NOT_FOUND = 2;
constexpr uint32_t PATH_NOT_FOUND = 3;
constexpr uint32_t ACCESS_DENIED = 5;
constexpr uint32_t SHARING_VIOLATION = 32;
constexpr uint32_t INVALID_PARAMETER = 87;
constexpr uint32_t INVALID_NAME = 123;
constexpr uint32_t FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ANY_ERROR = 0xFFFFFFFF;  // the system's own code, whatever it is, but not 0

struct Scenario {
    const char* name;
    Call call;
    PathKind path;
    int32_t mode;
    Blob file;  // at the path before the call
    Blob temp;  // at the temporary name before the call
    ClipboardBefore clipboard;
    Blob clipboardText;
    int32_t result;
    uint32_t error;  // the last error after a result of 0
    Blob fileAfter;  // with the delete flag 0
    Blob tempAfter;
    ClipboardAfter clipboardAfter;
    Blob loaded;  // for LOADED
};

// ------------------------------------------------------------------ texts

constexpr Blob SJIS_LINES = B("\x93\xfa\x96\x7b\x0a\xb6\xde\x61\x0a");
constexpr Blob JIS_TEXT =
    B("\x1b\x24\x42\x46\x7c\x4b\x5c\x1b\x28\x42\x0d\x0a\x1b\x24\x42\x25\x2c\x1b\x28\x42\x61\x0d\x0a");
constexpr Blob JIS_LINES = B("\x1b\x24\x42\x46\x7c\x4b\x5c\x1b\x28\x42\x0a\x1b\x24\x42\x25\x2c\x1b\x28\x42\x61\x0a");
constexpr Blob SJIS_TEXT = B("\x93\xfa\x96\x7b\x0d\x0a\x83\x4b\x61\x0d\x0a");
// The same texts as CF_TEXT blocks, each with its NUL.
constexpr Blob SJIS_LINES_BLOCK = B("\x93\xfa\x96\x7b\x0a\xb6\xde\x61\x0a\x00");
constexpr Blob JIS_LINES_BLOCK =
    B("\x1b\x24\x42\x46\x7c\x4b\x5c\x1b\x28\x42\x0a\x1b\x24\x42\x25\x2c\x1b\x28\x42\x61\x0a\x00");

struct NamedText {
    const char* name;  // make_samples.py writes it as scenario_NAME.txt
    Blob bytes;
};
constexpr NamedText TEXTS[] = {
    {"sjis_lines", SJIS_LINES}, {"jis_text", JIS_TEXT}, {"jis_lines", JIS_LINES}, {"sjis_text", SJIS_TEXT}};

// What the clipboard holds before a load, so that "untouched" shows.
constexpr Blob EARLIER = B("earlier text\x00");
constexpr Blob OLD = B("old text, longer than the new");
constexpr Blob STALE = B("stale text of an earlier call");
constexpr Blob EMPTY_TEXT = B("");

// ------------------------------------------------------------------ table

using C = Call;
using P = PathKind;
using CB = ClipboardBefore;
constexpr ClipboardAfter SAME = ClipboardAfter::UNCHANGED;
constexpr ClipboardAfter LOADED = ClipboardAfter::LOADED;
constexpr Blob NB = NO_BYTES;

// name, call, path, mode, file, temp, clipboard, clipboardText,
//   result, error, fileAfter, tempAfter, clipboardAfter, loaded
constexpr Scenario SCENARIOS[] = {
    // SlateLoad: what a load puts on the clipboard.
    {"mode 0 loads the bytes as they are", C::LOAD, P::FILE, 0, SJIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE,
     SJIS_LINES, NB, LOADED, SJIS_LINES},
    {"mode 0 loads NULs and the end-of-file byte too", C::LOAD, P::FILE, 0, B("a\x00\x62\x1a"), NB, CB::TEXT, EARLIER,
     1, ERROR_NONE, B("a\x00\x62\x1a"), NB, LOADED, B("a\x00\x62\x1a")},
    {"mode 1 loads Shift_JIS as JIS", C::LOAD, P::FILE, 1, SJIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, SJIS_LINES,
     NB, LOADED, JIS_TEXT},
    {"mode 2 loads JIS as Shift_JIS", C::LOAD, P::FILE, 2, JIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, JIS_LINES,
     NB, LOADED, SJIS_TEXT},
    {"mode 7 does not convert", C::LOAD, P::FILE, 7, JIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, JIS_LINES, NB,
     LOADED, JIS_LINES},
    {"mode -1 does not convert", C::LOAD, P::FILE, -1, SJIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, SJIS_LINES, NB,
     LOADED, SJIS_LINES},
    {"a stale temporary file is replaced and removed", C::LOAD, P::FILE, 2, JIS_LINES, STALE, CB::TEXT, EARLIER, 1,
     ERROR_NONE, JIS_LINES, NB, LOADED, SJIS_TEXT},
    // SlateLoad: failures leave the clipboard as it was.
    {"missing file", C::LOAD, P::FILE, 0, NB, NB, CB::TEXT, EARLIER, 0, FILE_NOT_FOUND, NB, NB, SAME, NB},
    {"missing file", C::LOAD, P::FILE, 1, NB, NB, CB::TEXT, EARLIER, 0, FILE_NOT_FOUND, NB, NB, SAME, NB},
    {"missing file", C::LOAD, P::FILE, 2, NB, NB, CB::TEXT, EARLIER, 0, FILE_NOT_FOUND, NB, NB, SAME, NB},
    {"empty file", C::LOAD, P::FILE, 0, EMPTY_TEXT, NB, CB::TEXT, EARLIER, 0, SLATELOAD_ERROR_EMPTY_FILE, EMPTY_TEXT,
     NB, SAME, NB},
    {"empty file", C::LOAD, P::FILE, 1, EMPTY_TEXT, NB, CB::TEXT, EARLIER, 0, SLATELOAD_ERROR_EMPTY_FILE, EMPTY_TEXT,
     NB, SAME, NB},
    {"end-of-file byte first: the conversion is empty", C::LOAD, P::FILE, 1, B("\x1a\x61\x62"), NB, CB::TEXT, EARLIER,
     0, SLATELOAD_ERROR_EMPTY_FILE, B("\x1a\x61\x62"), NB, SAME, NB},
    {"clipboard held by another window", C::LOAD, P::FILE, 0, JIS_LINES, NB, CB::HELD, EARLIER, 0,
     SLATELOAD_ERROR_CLIPBOARD_BUSY, JIS_LINES, NB, SAME, NB},
    {"clipboard held by another window, the conversion removed", C::LOAD, P::FILE, 2, JIS_LINES, NB, CB::HELD, EARLIER,
     0, SLATELOAD_ERROR_CLIPBOARD_BUSY, JIS_LINES, NB, SAME, NB},
    // A read-only file loads; the delete flag cannot delete it, which the last error says.
    {"read-only file", C::LOAD, P::READ_ONLY_FILE, 0, SJIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, SJIS_LINES, NB,
     LOADED, SJIS_LINES},
    {"read-only file", C::LOAD, P::READ_ONLY_FILE, 1, SJIS_LINES, NB, CB::TEXT, EARLIER, 1, ERROR_NONE, SJIS_LINES, NB,
     LOADED, JIS_TEXT},
    {"read-only file, empty: the first failure's code stays", C::LOAD, P::READ_ONLY_FILE, 0, EMPTY_TEXT, NB, CB::TEXT,
     EARLIER, 0, SLATELOAD_ERROR_EMPTY_FILE, EMPTY_TEXT, NB, SAME, NB},
    {"null path", C::LOAD, P::NULL_PATH, 0, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_PARAMETER, NB, STALE, SAME, NB},
    {"null path", C::LOAD, P::NULL_PATH, 1, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_PARAMETER, NB, STALE, SAME, NB},
    {"empty path: .tmp is left alone", C::LOAD, P::EMPTY, 0, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_PARAMETER, NB,
     STALE, SAME, NB},
    {"empty path: .tmp is left alone", C::LOAD, P::EMPTY, 2, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_PARAMETER, NB,
     STALE, SAME, NB},
    {"path too long", C::LOAD, P::TOO_LONG, 0, NB, NB, CB::TEXT, EARLIER, 0, FILENAME_EXCED_RANGE, NB, NB, SAME, NB},
    {"path too long", C::LOAD, P::TOO_LONG, 1, NB, NB, CB::TEXT, EARLIER, 0, FILENAME_EXCED_RANGE, NB, NB, SAME, NB},
    {"missing folder", C::LOAD, P::MISSING_FOLDER, 0, NB, NB, CB::TEXT, EARLIER, 0, PATH_NOT_FOUND, NB, NB, SAME, NB},
    {"missing folder", C::LOAD, P::MISSING_FOLDER, 2, NB, NB, CB::TEXT, EARLIER, 0, PATH_NOT_FOUND, NB, NB, SAME, NB},
    {"path is a directory", C::LOAD, P::DIRECTORY, 0, NB, NB, CB::TEXT, EARLIER, 0, ACCESS_DENIED, NB, NB, SAME, NB},
    {"path is a directory", C::LOAD, P::DIRECTORY, 1, NB, NB, CB::TEXT, EARLIER, 0, ACCESS_DENIED, NB, NB, SAME, NB},
    {"file held open without sharing", C::LOAD, P::HELD_FILE, 0, SJIS_LINES, NB, CB::TEXT, EARLIER, 0,
     SHARING_VIOLATION, SJIS_LINES, NB, SAME, NB},
    {"file held open without sharing", C::LOAD, P::HELD_FILE, 2, JIS_LINES, NB, CB::TEXT, EARLIER, 0, SHARING_VIOLATION,
     JIS_LINES, NB, SAME, NB},
    {"temporary name is a directory", C::LOAD, P::TEMP_DIRECTORY, 1, SJIS_LINES, NB, CB::TEXT, EARLIER, 0,
     ACCESS_DENIED, SJIS_LINES, NB, SAME, NB},
    // A path that names no file touches nothing, not even with the delete flag.
    {"path ends in a backslash", C::LOAD, P::TRAILING_BACKSLASH, 1, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB,
     STALE, SAME, NB},
    {"path ends in a backslash", C::LOAD, P::TRAILING_BACKSLASH, 0, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB,
     STALE, SAME, NB},
    {"path ends in a slash", C::LOAD, P::TRAILING_SLASH, 2, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB, STALE,
     SAME, NB},
    {"last part is .", C::LOAD, P::LAST_PART_DOT, 2, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB, STALE, SAME,
     NB},
    {"last part is ..", C::LOAD, P::LAST_PART_DOT_DOT, 1, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB, STALE,
     SAME, NB},
    {"bare drive", C::LOAD, P::BARE_DRIVE, 2, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB, STALE, SAME, NB},
    {"last part of dots or spaces", C::LOAD, P::DOTS_OR_SPACES, 0, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB,
     STALE, SAME, NB},
    {"last part of dots or spaces", C::LOAD, P::DOTS_OR_SPACES, 1, NB, NB, CB::TEXT, EARLIER, 0, INVALID_NAME, NB, NB,
     SAME, NB},
    {"last part of dots or spaces", C::LOAD, P::DOTS_OR_SPACES, 2, NB, STALE, CB::TEXT, EARLIER, 0, INVALID_NAME, NB,
     STALE, SAME, NB},
    // A device's name: never converted, and nothing made beside it.
    {"device", C::LOAD, P::DEVICE, 1, NB, NB, CB::TEXT, EARLIER, 0, SLATELOAD_ERROR_NOT_A_DISK_FILE, NB, NB, SAME, NB},
    {"device", C::LOAD, P::DEVICE, 2, NB, NB, CB::TEXT, EARLIER, 0, SLATELOAD_ERROR_NOT_A_DISK_FILE, NB, NB, SAME, NB},

    // SlateSave: what a save writes. The clipboard is never changed.
    {"mode 0 writes the text without its NUL", C::SAVE, P::FILE, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 1, ERROR_NONE,
     SJIS_LINES, NB, SAME, NB},
    {"mode 1 saves JIS, replacing a file", C::SAVE, P::FILE, 1, OLD, NB, CB::TEXT, SJIS_LINES_BLOCK, 1, ERROR_NONE,
     JIS_TEXT, NB, SAME, NB},
    {"mode 2 saves Shift_JIS, replacing a file", C::SAVE, P::FILE, 2, OLD, NB, CB::TEXT, JIS_LINES_BLOCK, 1, ERROR_NONE,
     SJIS_TEXT, NB, SAME, NB},
    {"mode 9 does not convert", C::SAVE, P::FILE, 9, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 1, ERROR_NONE, JIS_LINES, NB,
     SAME, NB},
    {"the text ends at the first NUL", C::SAVE, P::FILE, 0, OLD, NB, CB::TEXT, B("ab\x00\x63\x64\x00"), 1, ERROR_NONE,
     B("ab"), NB, SAME, NB},
    {"empty text", C::SAVE, P::FILE, 0, OLD, NB, CB::TEXT, B("\x00"), 1, ERROR_NONE, EMPTY_TEXT, NB, SAME, NB},
    {"empty text", C::SAVE, P::FILE, 1, OLD, NB, CB::TEXT, B("\x00"), 1, ERROR_NONE, EMPTY_TEXT, NB, SAME, NB},
    {"empty text", C::SAVE, P::FILE, 2, NB, NB, CB::TEXT, B("\x00\x00\x00"), 1, ERROR_NONE, EMPTY_TEXT, NB, SAME, NB},
    {"a stale temporary file is replaced", C::SAVE, P::FILE, 1, OLD, STALE, CB::TEXT, SJIS_LINES_BLOCK, 1, ERROR_NONE,
     JIS_TEXT, NB, SAME, NB},
    {"a stale temporary file is replaced", C::SAVE, P::FILE, 0, OLD, STALE, CB::TEXT, SJIS_LINES_BLOCK, 1, ERROR_NONE,
     SJIS_LINES, NB, SAME, NB},
    // SlateSave: failures leave the file that was to be replaced as it was.
    {"clipboard without text", C::SAVE, P::FILE, 0, OLD, NB, CB::NO_TEXT, NB, 0, SLATELOAD_ERROR_NO_TEXT, OLD, NB, SAME,
     NB},
    {"clipboard without text", C::SAVE, P::FILE, 1, NB, NB, CB::NO_TEXT, NB, 0, SLATELOAD_ERROR_NO_TEXT, NB, NB, SAME,
     NB},
    {"clipboard held by another window", C::SAVE, P::FILE, 0, OLD, NB, CB::HELD, SJIS_LINES_BLOCK, 0,
     SLATELOAD_ERROR_CLIPBOARD_BUSY, OLD, NB, SAME, NB},
    {"clipboard held by another window", C::SAVE, P::FILE, 1, OLD, NB, CB::HELD, SJIS_LINES_BLOCK, 0,
     SLATELOAD_ERROR_CLIPBOARD_BUSY, OLD, NB, SAME, NB},
    // Windows does not replace a read-only file: the whole text stays in the temporary file.
    {"read-only file", C::SAVE, P::READ_ONLY_FILE, 0, OLD, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, ACCESS_DENIED, OLD,
     SJIS_LINES, SAME, NB},
    {"read-only file", C::SAVE, P::READ_ONLY_FILE, 1, OLD, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0, ACCESS_DENIED, OLD,
     JIS_TEXT, SAME, NB},
    {"null path", C::SAVE, P::NULL_PATH, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_PARAMETER, NB, STALE,
     SAME, NB},
    {"null path", C::SAVE, P::NULL_PATH, 2, NB, STALE, CB::TEXT, JIS_LINES_BLOCK, 0, INVALID_PARAMETER, NB, STALE, SAME,
     NB},
    {"empty path: .tmp is left alone", C::SAVE, P::EMPTY, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0,
     INVALID_PARAMETER, NB, STALE, SAME, NB},
    {"empty path: .tmp is left alone", C::SAVE, P::EMPTY, 1, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0,
     INVALID_PARAMETER, NB, STALE, SAME, NB},
    {"path too long", C::SAVE, P::TOO_LONG, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, FILENAME_EXCED_RANGE, NB, NB,
     SAME, NB},
    {"path too long", C::SAVE, P::TOO_LONG, 2, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 0, FILENAME_EXCED_RANGE, NB, NB, SAME,
     NB},
    {"missing folder", C::SAVE, P::MISSING_FOLDER, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, PATH_NOT_FOUND, NB, NB,
     SAME, NB},
    {"missing folder", C::SAVE, P::MISSING_FOLDER, 1, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, PATH_NOT_FOUND, NB, NB,
     SAME, NB},
    // A replace that fails leaves the whole text, converted, in the temporary file.
    {"path is a directory", C::SAVE, P::DIRECTORY, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, ANY_ERROR, NB, SJIS_LINES,
     SAME, NB},
    {"path is a directory", C::SAVE, P::DIRECTORY, 2, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 0, ANY_ERROR, NB, SJIS_TEXT,
     SAME, NB},
    {"file held open without sharing", C::SAVE, P::HELD_FILE, 0, OLD, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, ANY_ERROR, OLD,
     SJIS_LINES, SAME, NB},
    {"file held open without sharing", C::SAVE, P::HELD_FILE, 1, OLD, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0, ANY_ERROR,
     OLD, JIS_TEXT, SAME, NB},
    {"temporary name is a directory", C::SAVE, P::TEMP_DIRECTORY, 0, OLD, NB, CB::TEXT, SJIS_LINES_BLOCK, 0,
     ACCESS_DENIED, OLD, NB, SAME, NB},
    {"temporary name is a directory", C::SAVE, P::TEMP_DIRECTORY, 2, OLD, NB, CB::TEXT, JIS_LINES_BLOCK, 0,
     ACCESS_DENIED, OLD, NB, SAME, NB},
    // A path that names no file: the clipboard's text goes nowhere.
    {"path ends in a backslash", C::SAVE, P::TRAILING_BACKSLASH, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0,
     INVALID_NAME, NB, STALE, SAME, NB},
    {"path ends in a backslash", C::SAVE, P::TRAILING_BACKSLASH, 1, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_NAME,
     NB, NB, SAME, NB},
    {"path ends in a slash", C::SAVE, P::TRAILING_SLASH, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_NAME, NB, NB,
     SAME, NB},
    {"last part is .", C::SAVE, P::LAST_PART_DOT, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_NAME, NB, STALE,
     SAME, NB},
    {"last part is ..", C::SAVE, P::LAST_PART_DOT_DOT, 2, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 0, INVALID_NAME, NB, NB,
     SAME, NB},
    {"bare drive", C::SAVE, P::BARE_DRIVE, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_NAME, NB, STALE, SAME,
     NB},
    {"last part of dots or spaces", C::SAVE, P::DOTS_OR_SPACES, 0, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, INVALID_NAME,
     NB, NB, SAME, NB},
    {"last part of dots or spaces", C::SAVE, P::DOTS_OR_SPACES, 0, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0,
     INVALID_NAME, NB, STALE, SAME, NB},
    {"last part of dots or spaces", C::SAVE, P::DOTS_OR_SPACES, 1, NB, STALE, CB::TEXT, SJIS_LINES_BLOCK, 0,
     INVALID_NAME, NB, STALE, SAME, NB},
    {"last part of dots or spaces", C::SAVE, P::DOTS_OR_SPACES, 2, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 0, INVALID_NAME,
     NB, NB, SAME, NB},
    {"device", C::SAVE, P::DEVICE, 1, NB, NB, CB::TEXT, SJIS_LINES_BLOCK, 0, SLATELOAD_ERROR_NOT_A_DISK_FILE, NB, NB,
     SAME, NB},
    {"device", C::SAVE, P::DEVICE, 2, NB, NB, CB::TEXT, JIS_LINES_BLOCK, 0, SLATELOAD_ERROR_NOT_A_DISK_FILE, NB, NB,
     SAME, NB},
};

}  // namespace transfer_scenarios

#endif
