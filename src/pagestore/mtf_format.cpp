/*
 * Decodes the fixed-layout structures of a native backup from byte spans. Block and stream headers
 * are checked first, by tag shape and XOR checksum, and yield nothing when a check fails. The
 * per-kind decoders (tape, set, media set, SCIN) read fixed offsets and rely on the caller to pass
 * the right block or stream. DecodeSqlSetInfo first finds the "SCIN" tag, then reads LSNs, the
 * type code, the version and two UTF-16 names at offsets from it.
 */
#include "pagestore/mtf_format.h"

#include <cstdio>

#include "pagestore/text_codec.h"

namespace pagewright {

namespace {

// XORs the first `words` u16 values, at byte offsets 0, 2, 4 and so on. For a block header, 25
// words cover bytes 0 to 49, and the result is compared with the word at 50.
uint16_t XorOfWords(ByteSpan bytes, int words) {
  uint16_t x = 0;
  for (int i = 0; i < words; ++i) x ^= U16At(bytes, 2 * i);
  return x;
}

// Rejects spans shorter than four bytes before indexing them. TagOf relies on this check, or on a
// size check, having run first.
bool IsUpperTag(ByteSpan bytes) {
  if (bytes.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (bytes[i] < 'A' || bytes[i] > 'Z') return false;
  return true;
}

MtfTag TagOf(ByteSpan bytes) { return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]), static_cast<char>(bytes[3])}; }

// A UTF-16 text named by a (length u16, offset u16) pair at `at`, the
// offset counted from `base`.
std::string TextAt(ByteSpan bytes, int64_t at, int64_t base) {
  // The length counts bytes, not characters. For example, length 8 at offset 0x80 reads 8 bytes
  // from base + 0x80: at most four UTF-16 units, and fewer if a NUL comes first.
  const uint16_t length = U16At(bytes, at);
  const uint16_t offset = U16At(bytes, at + 2);
  return Utf16LeToUtf8UntilNul(SubSpan(bytes, base + offset, length));
}

// Ten bytes: a u32 virtual log file, a u32 block, then a u16 slot.
Lsn LsnAt(ByteSpan bytes, int64_t at) { return Lsn{U32At(bytes, at), U32At(bytes, at + 4), U16At(bytes, at + 8)}; }

}  // namespace

std::optional<MtfBlockHeader> DecodeMtfBlockHeader(ByteSpan bytes) {
  if (bytes.size() < static_cast<size_t>(kMtfBlockHeaderSize) || !IsUpperTag(bytes)) return std::nullopt;
  // The 25 words are all of the header before the checksum, so a change to any byte of bytes 0 to
  // 49 shows up here.
  if (XorOfWords(bytes, 25) != U16At(bytes, 50)) return std::nullopt;
  MtfBlockHeader h;
  h.type = TagOf(bytes);
  h.attributes = U32At(bytes, 4);
  h.firstStreamOffset = U16At(bytes, 8);
  h.formatLogicalAddress = U64At(bytes, 20);
  return h;
}

std::optional<MtfStreamHeader> DecodeMtfStreamHeader(ByteSpan bytes) {
  if (bytes.size() < static_cast<size_t>(kMtfStreamHeaderSize)) return std::nullopt;
  // Ten words span bytes 0 to 19, which is everything before the checksum word at 20. The stream
  // id itself is not checked for shape.
  if (XorOfWords(bytes, 10) != U16At(bytes, 20)) return std::nullopt;
  MtfStreamHeader s;
  s.id = TagOf(bytes);
  s.mediaAttributes = U16At(bytes, 6);
  s.length = U64At(bytes, 8);
  s.encryptionAlgorithm = U16At(bytes, 16);
  s.compressionAlgorithm = U16At(bytes, 18);
  return s;
}

std::string DecodeMtfDate(ByteSpan five) {
  if (five.size() < 5) return {};
  uint64_t v = 0;
  // Bytes are taken most significant first, so the year lands in bits 26 to 39 and the second in
  // bits 0 to 5. The field widths 14 + 4 + 5 + 5 + 6 + 6 add up to exactly the 40 bits.
  for (size_t i = 0; i < 5; ++i) v = (v << 8) | five[i];
  const unsigned year = static_cast<unsigned>((v >> 26) & 0x3FFF), month = static_cast<unsigned>((v >> 22) & 0xF),
                 day = static_cast<unsigned>((v >> 17) & 0x1F), hour = static_cast<unsigned>((v >> 12) & 0x1F),
                 minute = static_cast<unsigned>((v >> 6) & 0x3F), second = static_cast<unsigned>(v & 0x3F);
  // Only the field ranges are checked; the year is accepted at any 14-bit value.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
  return text;
}

MtfTapeFields DecodeMtfTape(ByteSpan block) {
  MtfTapeFields t;
  t.familyId = U32At(block, 52);
  t.passwordAlgorithm = U16At(block, 62);
  // Widened to 64 bits before the multiply; for example, 2 units give 1024 bytes.
  t.softFilemarkBytes = uint64_t{U16At(block, 64)} * 512;
  return t;
}

MtfSetFields DecodeMtfSet(ByteSpan block) {
  MtfSetFields s;
  s.attributes = U32At(block, 52);
  s.passwordAlgorithm = U16At(block, 56);
  s.compressionAlgorithm = U16At(block, 58);
  s.setNumber = U16At(block, 62);
  s.written = DecodeMtfDate(SubSpan(block, 88, 5));
  s.softwareMajor = U8At(block, 93);
  return s;
}

MediaSetFields DecodeMediaSet(ByteSpan raid) {
  MediaSetFields m;
  ByteSpan id = SubSpan(raid, 0, 16);
  // Copies as many bytes as the sub-span holds; any bytes of `id` left over keep their zero
  // initializer.
  for (size_t i = 0; i < id.size(); ++i) m.id[i] = id[i];
  m.familyCount = U16At(raid, 20);
  m.familyNumber = U16At(raid, 22);
  return m;
}

SqlSetFields DecodeSqlSetInfo(ByteSpan mqci) {
  SqlSetFields f;
  // The tag lies within the first bytes of the stream.
  int64_t at = -1;
  // Only start offsets 0 to 63 are tried, and each candidate must leave four bytes inside the
  // span.
  for (int64_t i = 0; i + 4 <= static_cast<int64_t>(mqci.size()) && i < 64; ++i) {
    if (mqci[static_cast<size_t>(i)] == 'S' && mqci[static_cast<size_t>(i) + 1] == 'C' &&
        mqci[static_cast<size_t>(i) + 2] == 'I' && mqci[static_cast<size_t>(i) + 3] == 'N') {
      at = i;
      break;
    }
  }
  // 0x70 bytes past the tag reach the end of the server-name pair at 0x6c. Without them, or
  // without the tag, the result keeps found = false and default fields.
  if (at < 0 || !InBounds(mqci.size(), at, 0x70)) return f;
  f.found = true;
  f.checkpointLsn = LsnAt(mqci, at + 0x34);
  f.databaseBackupLsn = LsnAt(mqci, at + 0x3e);
  f.typeCode = static_cast<char>(U8At(mqci, at + 0x57));
  f.databaseVersion = U16At(mqci, at + 0x5e);
  // The text offsets count from the tag, not from the stream start, so the tag position serves as
  // the base.
  f.databaseName = TextAt(mqci, at + 0x68, at);
  f.serverName = TextAt(mqci, at + 0x6c, at);
  return f;
}

}  // namespace pagewright
