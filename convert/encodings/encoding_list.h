// The engine's encodings, one line each: its identifier, its name, its
// aliases (space-separated; names are matched without regard to case), its
// decoder and encoder, and the header that holds them. The join table and
// the names are made from this list, and the build includes each line's
// header (convert/encodings/CMakeLists.txt writes encoding_headers.h from
// it), so an encoding's line here is all the engine needs of it beyond its
// header. No line may be included without SLATELOAD_ENCODING.
//
// SLATELOAD_ENCODING(ID, name, aliases, Decoder, Encoder, header)
// clang-format off
SLATELOAD_ENCODING(SHIFT_JIS, "shift_jis", "sjis cp932 windows-31j ms_kanji", ShiftJisDecoder, ShiftJisEncoder, "shift_jis.h")
SLATELOAD_ENCODING(JIS, "jis", "iso-2022-jp", JisDecoder, JisEncoder, "jis.h")
SLATELOAD_ENCODING(EUC_JP, "euc-jp", "eucjp", EucJpDecoder, EucJpEncoder, "euc_jp.h")
SLATELOAD_ENCODING(UTF_8, "utf-8", "utf8", Utf8Decoder, Utf8Encoder, "utf_8.h")
// clang-format on
