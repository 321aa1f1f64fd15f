/* slateload.dll: plain text between a file and the Windows clipboard, in one
 * call, converted between Shift_JIS and 7-bit JIS on the way if asked.
 *
 * Both functions use the Windows API calling convention (WINAPI, __stdcall)
 * with C linkage and are exported under their undecorated names, so a caller
 * may link the import library or use GetProcAddress(module, "SlateLoad").
 * Modes: 1 converts Shift_JIS to JIS, 2 JIS to Shift_JIS, any other value
 * moves the bytes unchanged. Call them one at a time: a conversion uses one
 * process-wide record. */
#ifndef SLATELOAD_H
#define SLATELOAD_H

#include <stdint.h>

#if defined(_WIN32)
#define SLATELOAD_WINAPI __stdcall
/* The DLL exports through slateload.def alone; callers may import directly. */
#if defined(SLATELOAD_BUILDING_DLL)
#define SLATELOAD_API
#else
#define SLATELOAD_API __declspec(dllimport)
#endif
#else
/* The host build of the transfer code, linked statically into its tests. */
#define SLATELOAD_WINAPI
#define SLATELOAD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the bytes of the file at path (ANSI code page, at most 511 bytes, 507
 * for modes 1 and 2) on the clipboard as CF_TEXT, converted for modes 1 and 2;
 * a nonzero deleteFlag deletes the file before returning, whatever the outcome.
 * Returns 1 when the clipboard took the text, 0 otherwise. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag);

/* Writes the clipboard's CF_TEXT text to the file at path (created or
 * replaced; same length limits), then converts the file for modes 1 and 2; a
 * nonzero deleteFlag deletes the file before returning, whatever the outcome.
 * Returns 1 when the file holds the text (converted, for modes 1 and 2), 0 otherwise. */
SLATELOAD_API int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag);

#ifdef __cplusplus
}
#endif

#endif
