// The call's own window for the clipboard: a message-only window made on
// the calling thread for one open of the clipboard, and destroyed with its
// close.
#ifndef SLATELOAD_TRANSFER_CLIPBOARD_WINDOW_H
#define SLATELOAD_TRANSFER_CLIPBOARD_WINDOW_H

#include "outcome.h"

// Opens the clipboard for a new message-only window made on this thread, and
// returns that window; nullptr when it cannot be made or another window has
// the clipboard open (SLATELOAD_ERROR_CLIPBOARD_BUSY, at once: no retry).
HWND OpenClipboardOfOurOwn(Outcome& outcome);

// Closes the clipboard and destroys the window it was opened for.
void CloseClipboardOfOurOwn(HWND window);

#endif
