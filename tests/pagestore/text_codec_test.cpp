/*
 * These tests check conversion of stored text to UTF-8. Names go through CodePageToUtf8 and stop
 * at the first zero byte, while character values go through CodePageTextToUtf8 and keep every
 * zero. UTF-16LE input is decoded with surrogate pairs joined, and UTF-8 is encoded back to
 * UTF-16.
 */
#include "pagestore/text_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace pagewright {
namespace {

std::string Cp(std::vector<uint8_t> bytes, int32_t cp) { return CodePageToUtf8(bytes, cp); }

TEST(CodePages, WesternAndCentralEuropean) {
  EXPECT_EQ(Cp({'c', 'a', 'f', 0xE9}, 1252), "café");
  EXPECT_EQ(Cp({0x80}, 1252), "€");
  EXPECT_EQ(Cp({0x8A}, 1250), "Š");
  EXPECT_EQ(Cp({0xC4, 0xE0}, 1251), "Да");
  EXPECT_EQ(Cp({0xE1}, 1253), "α");
}

TEST(CodePages, DoubleByteCodePages) {
  EXPECT_EQ(Cp({0x82, 0xA0}, 932), "あ");
  EXPECT_EQ(Cp({0xD6, 0xD0, 0xCE, 0xC4}, 936), "中文");
  EXPECT_EQ(Cp({0xC7, 0xD1}, 949), "한");
  EXPECT_EQ(Cp({0xA4, 0xA4}, 950), "中");
}

// The 'c' after the zero byte is dropped.
TEST(CodePages, NamesStopAtTheFirstZeroByte) { EXPECT_EQ(Cp({'a', 'b', 0, 'c'}, 1252), "ab"); }

// Character values keep U+0000 wherever it lies: among ASCII, after
// double-byte characters, in a UTF-16 text.
TEST(CodePages, CharacterValuesKeepZeroBytes) {
  const std::vector<uint8_t> ascii = {'a', 'b', 0, 'c', 0};
  // The expected strings are built with an explicit length so the embedded zeros take part in the
  // comparison.
  EXPECT_EQ(CodePageTextToUtf8(ascii, 1252), std::string("ab\0c\0", 5));
  const std::vector<uint8_t> gbk = {0xC4, 0xE3, 0xBA, 0xC3, 0, 0, 0xD6, 0xD0};
  // Three CJK characters of 3 UTF-8 bytes each plus two zeros give 11 bytes; each zero byte
  // between double-byte characters stays a character of its own.
  EXPECT_EQ(CodePageTextToUtf8(gbk, 936), std::string("你好\0\0中", 11));
  std::string reused = "earlier text";
  // The overload with an output string replaces its earlier contents instead of appending to them.
  CodePageTextToUtf8(gbk, 936, reused);
  EXPECT_EQ(reused, std::string("你好\0\0中", 11));
  const std::vector<uint8_t> utf16 = {0x60, 0x4F, 0, 0, 0x7D, 0x59};
  // The plain call keeps the zero unit (3 + 1 + 3 bytes), while UntilNul stops before it.
  EXPECT_EQ(Utf16LeToUtf8(utf16), std::string("你\0好", 7));
  EXPECT_EQ(Utf16LeToUtf8UntilNul(utf16), "你");
}

TEST(CodePages, UnknownCodePageConvertsAsTheSystemCodePage) {
  EXPECT_FALSE(IsCodePageSupported(77777));
  // Code page 77777 and code page 0 both give é for 0xE9 here, as 1252 does.
  EXPECT_EQ(Cp({0xE9}, 77777), "é");
  EXPECT_EQ(Cp({0xE9}, 0), "é");
}

TEST(Utf16, PairsAreJoinedAndLoneSurrogatesReplaced) {
  std::vector<uint8_t> emoji = {0x3D, 0xD8, 0x00, 0xDE};  // U+1F600
  EXPECT_EQ(Utf16LeToUtf8(emoji), "\xF0\x9F\x98\x80");
  std::vector<uint8_t> lone = {0x3D, 0xD8, 0x41, 0x00};
  // A high surrogate without its low half becomes U+FFFD, and the 'A' after it is still decoded.
  EXPECT_EQ(Utf16LeToUtf8(lone), "\xEF\xBF\xBD" "A");
  std::vector<uint8_t> odd = {0x41, 0x00, 0x42};
  // An odd last byte is not a whole unit and is dropped.
  EXPECT_EQ(Utf16LeToUtf8(odd), "A");
  std::vector<uint8_t> nul = {0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
  EXPECT_EQ(Utf16LeToUtf8UntilNul(nul), "A");
  EXPECT_EQ(Utf16LeToUtf8(nul), std::string("A\0B", 3));
}

TEST(Utf16, RoundTripThroughUtf8) {
  std::string text = "Ωmega 中文 \xF0\x9F\x98\x80 end";
  std::u16string units = Utf8ToUtf16(text);
  std::vector<uint8_t> bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  EXPECT_EQ(Utf16LeToUtf8(bytes), text);
  // An invalid UTF-8 byte becomes a single U+FFFD unit.
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\xFFFD");
}

}  // namespace
}  // namespace pagewright
