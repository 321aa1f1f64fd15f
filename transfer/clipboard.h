// The clipboard's side of a call: putting a block of text on it, copying its
// text out, and the code page rule that ties both to code page 932.
#ifndef SLATELOAD_TRANSFER_CLIPBOARD_H
#define SLATELOAD_TRANSFER_CLIPBOARD_H

#include <cstdint>

#include "outcome.h"

// Hands the text block to the clipboard as CF_TEXT. Shift_JIS text also goes
// as CF_UNICODETEXT and is tagged Japanese, so that Unicode programs read it
// right on any system code page. True once the clipboard took the CF_TEXT;
// the block is freed when it did not.
bool PutOnClipboard(HGLOBAL block, bool shiftJis, Outcome& outcome);

// A copy of the clipboard's text in a new block BLOCK_SLACK bytes larger than
// the text, NUL behind it: for mode 1, the owner's Unicode text in code page
// 932 when the owner placed Unicode, else the bytes of CF_TEXT. nullptr if
// the clipboard cannot be opened, holds no text or no copy can be made; the
// clipboard is closed again either way.
HGLOBAL CopyClipboardText(int32_t mode, SIZE_T* length, Outcome& outcome);

#endif
