/* A caller of slateload.dll through its import library: puts a JIS file on
 * the clipboard as Shift_JIS text, writes that text to a file as the
 * clipboard holds it, and saves the clipboard back as JIS.
 *
 *   slateload_consumer JIS_FILE CLIPBOARD_FILE BACK_FILE
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "slateload.h"

static int WriteClipboardText(const char* path) {
    int written = 0;
    if (!OpenClipboard(NULL)) return 0;
    HANDLE block = GetClipboardData(CF_TEXT);
    const char* text = block ? (const char*)GlobalLock(block) : NULL;
    if (text) {
        FILE* file = fopen(path, "wb");
        if (file) {
            size_t length = strlen(text);
            written = fwrite(text, 1, length, file) == length;
            written = fclose(file) == 0 && written;
        }
        GlobalUnlock(block);
    }
    CloseClipboard();
    return written;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: slateload_consumer JIS_FILE CLIPBOARD_FILE BACK_FILE\n");
        return 2;
    }
    if (SlateLoad(argv[1], SLATELOAD_MODE_JIS_TO_SJIS, 0) != 1) {
        fprintf(stderr, "SlateLoad %s failed, error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    if (!WriteClipboardText(argv[2])) {
        fprintf(stderr, "could not write the clipboard's text to %s\n", argv[2]);
        return 1;
    }
    if (SlateSave(argv[3], SLATELOAD_MODE_SJIS_TO_JIS, 0) != 1) {
        fprintf(stderr, "SlateSave %s failed, error %lu\n", argv[3], (unsigned long)GetLastError());
        return 1;
    }
    return 0;
}
