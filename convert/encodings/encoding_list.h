// The engine's encodings, one line each: its identifier, its name, its
// aliases (space-separated; names are matched without regard to case), and
// the decoder and encoder of its header. The join table and the names are
// made from this list; no line may be included without SLATELOAD_ENCODING.
//
// SLATELOAD_ENCODING(ID, name, aliases, Decoder, Encoder)
SLATELOAD_ENCODING(SHIFT_JIS, "shift_jis", "sjis cp932 windows-31j ms_kanji", ShiftJisDecoder, ShiftJisEncoder)
SLATELOAD_ENCODING(JIS, "jis", "iso-2022-jp", JisDecoder, JisEncoder)
SLATELOAD_ENCODING(EUC_JP, "euc-jp", "eucjp", EucJpDecoder, EucJpEncoder)
SLATELOAD_ENCODING(UTF_8, "utf-8", "utf8", Utf8Decoder, Utf8Encoder)
