// The bytes that mean something to the engine, named once for every file of it.
#ifndef SLATELOAD_CONVERT_TEXT_BYTES_H
#define SLATELOAD_CONVERT_TEXT_BYTES_H

constexpr unsigned char NUL = 0x00;  // ends the text of a chunk; in a line, ends what is written of it
constexpr unsigned char TAB = 0x09;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char SO = 0x0E;        // shift out: JIS X 0201 katakana
constexpr unsigned char SI = 0x0F;        // shift in: back to ASCII
constexpr unsigned char EOF_MARK = 0x1A;  // ends the input at the start of a line, else the line
constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SPACE = 0x20;

constexpr unsigned char KANJI_IN[3] = {ESC, 0x24, 0x42};   // ESC $ B: two-byte JIS X 0208 codes follow
constexpr unsigned char KANJI_OUT[3] = {ESC, 0x28, 0x42};  // ESC ( B: back to ASCII

// The geta mark 〓 in both encodings: what a byte that stands for no text
// becomes, counted as a replaced character.
constexpr unsigned char GETA_MARK_JIS[2] = {0x22, 0x2E};
constexpr unsigned char GETA_MARK_SJIS[2] = {0x81, 0xAC};

// The bytes that end the text a pass converts: the NUL behind a chunk, and
// behind a line converted where it stands in the source buffer its line end
// (CR, LF) or the end-of-file mark. A chunk never holds the last three: the
// reader ends lines at them before it stores anything.
struct TextEndTable {
    bool ends[256];
    constexpr TextEndTable() : ends() { ends[NUL] = ends[LF] = ends[CR] = ends[EOF_MARK] = true; }
};
constexpr TextEndTable TEXT_END;

// The bytes that end a line: CR, LF and the end-of-file mark.
struct LineBreakTable {
    bool breaks[256];
    constexpr LineBreakTable() : breaks() { breaks[LF] = breaks[CR] = breaks[EOF_MARK] = true; }
};
constexpr LineBreakTable LINE_BREAK;

// In an unnamed namespace, as every function the kernels share (words.h says why).
namespace {
inline bool IsTextEnd(unsigned char b) { return TEXT_END.ends[b]; }
inline bool IsLineBreak(unsigned char b) { return LINE_BREAK.breaks[b]; }
// An 8-bit byte whose high bit, cleared, would leave NUL, LF, CR or the
// end-of-file mark (0x80, 0x8A, 0x8D, 0x9A): it is no text, and no step
// clears its high bit. A made line end or NUL would end or split the line
// where the byte stands, and the output promises CR LF line ends alone.
inline bool ClearsToTextEnd(unsigned char b) { return b >= 0x80 && TEXT_END.ends[b & 0x7F]; }
}  // namespace

#endif
