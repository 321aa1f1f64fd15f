/* slateload.dll: plain text between a file and the Windows clipboard, in one
 * call, converted between Shift_JIS (code page 932) and 7-bit JIS on the way
 * if asked.
 *
 * Every function uses the Windows API calling convention (WINAPI, __stdcall
 * on 32-bit x86) with C linkage and is exported under its undecorated name,
 * so a caller may link the import library or use
 * GetProcAddress(module, "SlateLoad"). The DLL comes for 32-bit and for
 * 64-bit hosts, with the same exports.
 *
 * Modes, and what each reads and writes on the clipboard:
 *   SLATELOAD_MODE_SJIS_TO_JIS (1): SlateLoad converts a Shift_JIS file and
 *     puts 7-bit JIS text (CF_TEXT); SlateSave takes the clipboard's text as
 *     Shift_JIS and writes it as JIS. That text is the bytes of CF_TEXT when
 *     the program that placed it placed CF_TEXT first in code page 932 (its
 *     CF_LOCALE Japanese, or no locale on a system of code page 932), else
 *     the clipboard's Unicode text (CF_UNICODETEXT) encoded in code page 932,
 *     the JIS standard's code points spelled as 932 spells them (U+301C as
 *     U+FF5E, say) and the system's best fit kept (e for é). Loads in modes
 *     other than 2 mark their CF_TEXT with the private clipboard format
 *     "slateload loaded bytes", which holds the length and a 64-bit hash of
 *     the CF_TEXT bytes it was placed with, so that a mode 1 save takes
 *     CF_TEXT as it is while both still match (text changed since is read
 *     by the code page rule above).
 *   SLATELOAD_MODE_JIS_TO_SJIS (2): SlateLoad converts a JIS file and puts
 *     the Shift_JIS bytes as CF_TEXT, the same text as CF_UNICODETEXT, and
 *     CF_LOCALE Japanese, so Unicode programs read it right on any system
 *     code page; SlateSave takes CF_TEXT as JIS (7-bit, the same in every
 *     code page) and writes it as Shift_JIS.
 *   any other value: no conversion; the bytes of the file or of CF_TEXT move
 *     unchanged.
 * A converted text has every line end as CR LF.
 *
 * Calls from several threads are serialised inside the DLL: each gives the
 * result it would give alone. Each call opens the clipboard for a
 * message-only window of its own, made on the calling thread and destroyed
 * before it returns, so no other program changes the clipboard meanwhile.
 *
 * Errors: after a result of 0, GetLastError() names the first step that
 * failed: the system's own code where a system call failed (for example
 * ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, or ERROR_ACCESS_DENIED, also
 * for a save onto a read-only file, whose text then stays in path + ".tmp"),
 * ERROR_INVALID_PARAMETER for a null or empty path, ERROR_FILENAME_EXCED_RANGE
 * for a path too long, ERROR_INVALID_NAME for a path that names no file (it
 * ends in \ or /, is a bare drive, or its last part is only dots and spaces,
 * such as . or ... or ". ."; refused before anything is touched, the delete
 * flag included),
 * ERROR_NO_UNICODE_TRANSLATION for an ANSI path the ANSI code page cannot
 * read, ERROR_NOT_ENOUGH_MEMORY for clipboard text listed but too large to
 * hand over, ERROR_DISK_FULL for a write that wrote less than asked,
 * ERROR_HANDLE_EOF for a read that read less, or one of the SLATELOAD_ERROR_
 * codes below (SLATELOAD_ERROR_CLIPBOARD_BUSY when another window holds the
 * clipboard). After a result of 1 it is SLATELOAD_ERROR_NOT_DELETED when the
 * delete flag's deletion failed, else SLATELOAD_ERROR_CHARACTERS_REPLACED
 * when a save or load had to replace characters, else 0.
 *
 * Paths: the ANSI functions read the path with the ANSI code page, as the
 * system does, and then do what the wide ones do. A path whose temporary name
 * would pass MAX_PATH is made absolute and given the long-name prefix inside
 * the DLL, so names up to the limits below need no \\?\ of the caller's.
 *
 * The temporary file, path + ".tmp", lies beside the path and is the call's
 * own: whatever has that name before (a stale file, a hard or symbolic link)
 * is removed, never what it points to (a name whose file cannot be
 * confirmed as the name itself, by its final path, is left alone and the
 * call fails with ERROR_FILE_EXISTS), and the file is made anew and held
 * open without sharing until it is renamed onto the path (SlateSave) or read
 * back and deleted (SlateLoad). Another call on the same path meanwhile fails
 * with ERROR_SHARING_VIOLATION or ERROR_FILE_EXISTS. */
#ifndef SLATELOAD_H
#define SLATELOAD_H

#include <stdint.h>
#include <wchar.h>

#define SLATELOAD_VERSION_MAJOR 0
#define SLATELOAD_VERSION_MINOR 7
#define SLATELOAD_VERSION_PATCH 0

#define SLATELOAD_MODE_SJIS_TO_JIS 1
#define SLATELOAD_MODE_JIS_TO_SJIS 2

/* Last-error codes of slateload's own, with the customer bit (bit 29) set so
 * that they never collide with a system code. */
#define SLATELOAD_ERROR_EMPTY_FILE 0x20000001u     /* SlateLoad: the file (or its conversion) is empty */
#define SLATELOAD_ERROR_NO_TEXT 0x20000002u        /* SlateSave: the clipboard holds no text */
#define SLATELOAD_ERROR_FILE_TOO_LARGE 0x20000003u /* the text or file would not fit one memory block */
/* Modes 1 and 2: the path names a device or a pipe. A device's name (CON,
 * CONIN$, CONOUT$, PRN, AUX, NUL, COM0-9, LPT0-9 and their superscript 1-3
 * forms, in any case, in any folder, with any extension or trailing dots and
 * spaces: "con.txt", or \\.\NAME) is refused by the name alone, before
 * anything is opened or made, the delete flag included. */
#define SLATELOAD_ERROR_NOT_A_DISK_FILE 0x20000004u
#define SLATELOAD_ERROR_CONVERSION 0x20000005u /* the conversion, or another step, failed without a system code */
#define SLATELOAD_ERROR_CLIPBOARD_REFUSED 0x20000006u /* the clipboard would not take the text */
/* After a result of 1: the text was saved, but some characters had no form in
 * the target encoding and were written as a replacement ("?", or the geta
 * mark for the user-defined area). */
#define SLATELOAD_ERROR_CHARACTERS_REPLACED 0x20000007u
/* After a result of 0: another window had the clipboard open (OpenClipboard
 * failed, which the system reports only as access denied). The call does not
 * wait or retry. */
#define SLATELOAD_ERROR_CLIPBOARD_BUSY 0x20000008u
/* After a result of 1: the text moved, but the delete flag's deletion of the
 * path failed (the file is read-only, or another program holds it open
 * without delete sharing), so the file is still there. This outweighs
 * SLATELOAD_ERROR_CHARACTERS_REPLACED. After a 0 the first failure's code
 * stays, whether the deletion worked or not. */
#define SLATELOAD_ERROR_NOT_DELETED 0x20000009u

/* The Windows API calling convention; other platforms have one convention
 * and no DLL, and there the constants above are what the header is for. */
#if defined(_WIN32)
#define SLATELOAD_WINAPI __stdcall
#else
#define SLATELOAD_WINAPI
#endif
/* The DLL exports through its export list alone; callers may import directly. */
#if defined(_WIN32) && !defined(SLATELOAD_BUILDING_DLL)
#define SLATELOAD_API __declspec(dllimport)
#else
#define SLATELOAD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the bytes of the file at path (ANSI code page, at most 511 bytes, 507
 * for modes 1 and 2) on the clipboard as text, converted for modes 1 and 2; a
 * nonzero deleteFlag deletes the file before returning, whatever the outcome.
 * Modes 1 and 2 convert through path + ".tmp", which goes after use.
 * Returns 1 when the clipboard took the text, 0 otherwise. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag);

/* Writes the clipboard's text to the file at path (created or replaced; same
 * length limits), converted for modes 1 and 2; a nonzero deleteFlag deletes
 * the file before returning, whatever the outcome. The text goes first into
 * path + ".tmp", which then replaces path in one step: a failed save leaves
 * an existing file as it was. Returns 1 when the file holds the text
 * (converted, for modes 1 and 2), 0 otherwise. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag);

/* SlateLoad and SlateSave with a UTF-16 path (at most 511 units, 507 for
 * modes 1 and 2), for names the ANSI code page cannot spell. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateLoadW(const wchar_t* path, int32_t mode, int32_t deleteFlag);
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateSaveW(const wchar_t* path, int32_t mode, int32_t deleteFlag);

/* What the calling thread's last SlateLoad or SlateSave (any form) replaced,
 * for a host that tells its user more than SLATELOAD_ERROR_CHARACTERS_REPLACED:
 * *getaMarks receives how many characters its mode 1 or 2 conversion wrote as
 * the geta mark (JIS 0x222E, U+3013): in mode 1 for want of a JIS X 0208 code
 * (the user-defined area F040-F9FC), in either mode for a byte that is no
 * text (one that would clear to NUL, CR, LF or 0x1A), at most 2147483647;
 * *questionMarks receives 1
 * when a mode 1 save wrote characters of the clipboard's Unicode text that
 * code page 932 has no form for as "?", else 0. Both are 0 after a call that
 * returned 0, and after one in mode 0. Returns 1; 0, both set to 0,
 * when this thread has made no call yet or another thread's call came since
 * its last. Either pointer may be null. The last error is left as it was. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateLastReplacements(int32_t* getaMarks, int32_t* questionMarks);

#ifdef __cplusplus
}
#endif

#endif
