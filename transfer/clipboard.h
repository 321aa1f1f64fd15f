// The clipboard's side of a call: putting a block of text on it and copying
// its text out, both under the code page rule of code_page_rule.h.
#ifndef SLATELOAD_TRANSFER_CLIPBOARD_H
#define SLATELOAD_TRANSFER_CLIPBOARD_H

#include <cstdint>

#include "outcome.h"

// Hands the text block to the clipboard as CF_TEXT. Shift_JIS text also goes
// as CF_UNICODETEXT and is tagged Japanese, so that Unicode programs read it
// right on any system code page; other text goes with a private format that
// marks it as a file's own bytes, which a mode 1 save takes as they are. True
// once the clipboard took the CF_TEXT; the block is freed when it did not.
bool PutOnClipboard(HGLOBAL block, bool shiftJis, Outcome& outcome);

// A copy of the clipboard's text in a new block BLOCK_SLACK bytes larger than
// the text, NUL behind it: the bytes of CF_TEXT, or for a Shift_JIS source the Unicode
// text encoded with code page 932 unless CF_TEXT was placed first in code
// page 932 or as a file we loaded (see TakesUnicode). Characters that code page 932 has no spelling
// nor best fit for are noted as SLATELOAD_ERROR_CHARACTERS_REPLACED. nullptr
// if the clipboard cannot be opened, holds no text or no copy can be made;
// the clipboard is closed again either way.
HGLOBAL CopyClipboardText(int32_t mode, SIZE_T* length, Outcome& outcome);

#endif
