// The loaded-bytes mark: a private clipboard format beside the CF_TEXT of
// our untagged loads (every mode but 2), which says that the CF_TEXT holds a
// file's own bytes, not text of the system's code page, so that a mode 1
// save takes them back as they are.
#ifndef SLATELOAD_TRANSFER_LOADED_BYTES_MARK_H
#define SLATELOAD_TRANSFER_LOADED_BYTES_MARK_H

#include "outcome.h"

// The format of the loaded-bytes mark; 0 when it cannot be registered.
UINT LoadedBytesFormat();

// A new block holding the mark of the text block's text; nullptr when none can be made.
HGLOBAL MakeLoadedBytesMark(HGLOBAL textBlock);

// Whether the clipboard's CF_TEXT, `text`, is the very text one of our loads
// marked. The clipboard is open.
bool HoldsLoadedBytes(HANDLE text);

#endif
