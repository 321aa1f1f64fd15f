// The code page rule: Shift_JIS is code page 932 whatever the system's ANSI
// code page is. Text a mode 2 load puts also goes on the clipboard as Unicode
// decoded with 932 (and is tagged Japanese), and a mode 1 save takes CF_TEXT's
// bytes only where they are code page 932, else the Unicode text encoded
// with 932.
#ifndef SLATELOAD_TRANSFER_CODE_PAGE_RULE_H
#define SLATELOAD_TRANSFER_CODE_PAGE_RULE_H

#include "outcome.h"

// The locale a mode 2 load tags its text with: Japanese, whose ANSI code page is 932.
constexpr LCID JAPANESE_LOCALE = 0x0411;

// The Shift_JIS text of a zero-filled block as UTF-16 in a block of its own,
// NUL behind it. nullptr when it cannot be made; the system then makes the
// Unicode form from CF_TEXT and CF_LOCALE instead.
HGLOBAL DecodeShiftJis(HGLOBAL textBlock);

// Whether a mode 1 save takes the clipboard's Unicode text rather than its
// CF_TEXT bytes (see the definition for the rule). The clipboard is open;
// *text receives CF_TEXT when it was fetched to be looked at.
bool TakesUnicode(HANDLE* text);

// The clipboard's Unicode text block `data` as Shift_JIS bytes in a new
// block BLOCK_SLACK bytes larger than them: its UTF-16 characters before the
// first U+0000, never past the block, the JIS standard's code points spelled
// as code page 932 spells them and encoded with 932. Characters with neither
// a spelling nor a best fit are noted as characters replaced.
HGLOBAL EncodeUnicodeText(HANDLE data, SIZE_T* length, Outcome& outcome);

#endif
