// Microsoft Tape Format, as SQL Server writes its native backups, and the
// SQL Server structures carried inside it.
//
// A backup file is a sequence of descriptor blocks (DBLKs). Every block
// starts with the common header, then fields of its own kind, then streams;
// the last stream of a block is an "SPAD" pad that runs to the next block:
//
//   common block header (52 bytes, little-endian)
//     off  width  field
//       0  4      block type, four upper-case letters: TAPE, SSET, VOLB,
//                 MSCI, MSDA, MSTL, MSLS, ESET, SFMB (soft filemark) ...
//       4  u32    block attributes
//       8  u16    offset from the block start to its first stream header
//      10  u8     OS id, 11 u8 OS version
//      12  u64    displayable size
//      20  u64    format logical address
//      28  u16    reserved (media-based catalog)
//      36  u32    control block id
//      44  4      OS-specific data (size u16, offset u16)
//      48  u8     string type (2: UTF-16LE)
//      50  u16    header checksum: XOR of the 25 words before it
//
//   stream header (22 bytes), every stream 4-byte aligned after the one
//   before it; the data follows the header
//       0  4      stream id ("SPAD", "APAD", "MQCI", "MQDA", "MQTL" ...)
//       4  u16    file-system attributes
//       6  u16    media format attributes
//       8  u64    data length
//      16  u16    data encryption algorithm (0: none)
//      18  u16    data compression algorithm (0: none)
//      20  u16    checksum: XOR of the 10 words before it
//
//   TAPE (media header, at offset 0 of every file of a media set)
//      52  u32    media family id
//      56  u32    TAPE attributes
//      60  u16    media sequence number
//      62  u16    password encryption algorithm (a media password: it
//                 guards RESTORE only, no byte of the data is encrypted)
//      64  u16    soft filemark block size, in 512-byte units (the whole
//                 length of an SFMB block)
//      84  u16    format logical block size
//      88  5      media date (MTF_DATE_TIME)
//      then the stream "RAID": the media set of SQL Server
//       0  16     media set GUID (the same in every stripe)
//      20  u16    number of families (stripes) of the media set
//      22  u16    family number of this file, from 1
//
//   SSET (start of a backup set)
//      52  u32    SSET attributes: 0x4 normal (full), 0x8 differential,
//                 0x10 incremental
//      56  u16    password encryption algorithm
//      58  u16    software compression algorithm (0: none)
//      62  u16    data set number, from 1 in each file
//      88  5      media write date (MTF_DATE_TIME)
//      93  u8     software major version (SQL Server 12 = 2014, 17 = 2025)
//
//   MSCI / MSLS: the stream "MQCI" holds SQL Server's description of the
//   set, a structure tagged "SCIN" (offsets from the tag):
//       8  u32    flags
//    0x20  10     first LSN, 0x2a last LSN, 0x34 checkpoint LSN,
//    0x3e  10     database backup LSN (of a differential: its full's
//                 checkpoint LSN)
//    0x57  u8     backup type: 'D' database, 'I' differential, 'L' log,
//                 'F' file, 'G' file differential, 'P' partial,
//                 'Q' partial differential
//    0x5e  u16    database version (the boot page's version number)
//    0x68  4      database name (length u16 in bytes, offset u16 from the
//                 tag), 0x6c server name, UTF-16LE
//
//   MSDA: SQL Server's data. Its "MQDA" streams hold the database's pages:
//   two bytes, then whole 8 KB pages exactly as they lie in the data files,
//   extent by extent (only allocated extents are copied, in runs, so a
//   page's place in the backup is not its place in the file). A later MSDA
//   of the same set re-copies pages that changed while the backup ran.
//   MSTL holds log blocks ("MQTL"), which hold no pages of ours.
//
//   MTF_DATE_TIME: 40 bits, most significant first: year 14, month 4,
//   day 5, hour 5, minute 6, second 6.
#ifndef PAGEWRIGHT_PAGESTORE_MTF_FORMAT_H_
#define PAGEWRIGHT_PAGESTORE_MTF_FORMAT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pagestore/bytes.h"

namespace pagewright {

constexpr int kMtfBlockHeaderSize = 52;
constexpr int kMtfStreamHeaderSize = 4 + 2 + 2 + 8 + 2 + 2 + 2;
static_assert(kMtfStreamHeaderSize == 22);
// Descriptor blocks start on 512-byte boundaries.
constexpr uint64_t kMtfBlockAlignment = 512;
// Bytes of an "MQDA" stream before its first page.
constexpr uint64_t kDataStreamPrefix = 2;

using MtfTag = std::array<char, 4>;
constexpr MtfTag Tag(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

struct MtfBlockHeader {
  MtfTag type{};
  uint32_t attributes = 0;
  uint16_t firstStreamOffset = 0;
  uint64_t formatLogicalAddress = 0;
};
// None unless the bytes hold a block type of four upper-case letters and a
// header checksum that matches.
std::optional<MtfBlockHeader> DecodeMtfBlockHeader(ByteSpan bytes);

struct MtfStreamHeader {
  MtfTag id{};
  uint16_t mediaAttributes = 0;
  uint64_t length = 0;
  uint16_t encryptionAlgorithm = 0;
  uint16_t compressionAlgorithm = 0;
};
// None unless the checksum matches.
std::optional<MtfStreamHeader> DecodeMtfStreamHeader(ByteSpan bytes);

// "2024-12-09 18:58:10"; empty when the bytes are out of range.
std::string DecodeMtfDate(ByteSpan fiveBytes);

struct MtfTapeFields {
  uint32_t familyId = 0;
  uint16_t passwordAlgorithm = 0;
  uint64_t softFilemarkBytes = 0;
};
MtfTapeFields DecodeMtfTape(ByteSpan block);

struct MtfSetFields {
  uint32_t attributes = 0;
  uint16_t passwordAlgorithm = 0;
  uint16_t compressionAlgorithm = 0;
  uint16_t setNumber = 0;
  std::string written;
  uint8_t softwareMajor = 0;
};
MtfSetFields DecodeMtfSet(ByteSpan block);

struct MediaSetFields {
  std::array<uint8_t, 16> id{};
  uint16_t familyCount = 0;
  uint16_t familyNumber = 0;
};
MediaSetFields DecodeMediaSet(ByteSpan raidStream);

// A log sequence number: virtual log file, block, slot.
struct Lsn {
  uint32_t file = 0;
  uint32_t block = 0;
  uint16_t slot = 0;
  bool zero() const { return file == 0 && block == 0 && slot == 0; }
  friend bool operator==(const Lsn&, const Lsn&) = default;
};

// SQL Server's description of one backup set ("SCIN" in the MQCI stream).
struct SqlSetFields {
  bool found = false;
  char typeCode = 0;
  uint16_t databaseVersion = 0;
  std::string databaseName;
  std::string serverName;
  Lsn checkpointLsn;
  Lsn databaseBackupLsn;
};
SqlSetFields DecodeSqlSetInfo(ByteSpan mqciStream);

}  // namespace pagewright

#endif  // PAGEWRIGHT_PAGESTORE_MTF_FORMAT_H_
