/*
 * Test backups are built from database file images as tape-style byte streams. TapeWriter appends
 * descriptor blocks made of a header with an XOR checksum, 4-byte-aligned streams and an SPAD
 * stream padding to the next 1024-byte boundary, plus 1024-byte soft filemarks. WriteBackup writes
 * one media per stripe: a TAPE block with a RAID stream, a filemark, then one set. WriteBackupSets
 * puts several sets on one media. Each set runs SSET, VOLB, an MSCI block holding the SCIN
 * description, an MSDA data block except for log backups, and ESET, with filemarks around ESET.
 */
#include "support/builder/backup_builder.h"

#include <algorithm>

#include "pagestore/bytes.h"
#include "pagestore/page_id.h"

namespace pagewright::build {

namespace {

constexpr size_t kLogicalBlock = 1024;
constexpr size_t kExtentBytes = 8 * static_cast<size_t>(kPageSize);
constexpr uint16_t kSoftFilemarkUnits = 2;  // 1024 bytes

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { StoreLittleEndian<uint16_t>(b.data() + at, v); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLittleEndian<uint32_t>(b.data() + at, v); }
void PutTag(std::vector<uint8_t>& b, size_t at, const char* tag) { std::copy(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(at)); }

// Bytes are read as little-endian 16-bit words and XORed together; headers keep this value in the
// word that follows the bytes it covers.
uint16_t XorWords(const uint8_t* p, int words) {
  uint16_t x = 0;
  for (int i = 0; i < words; ++i) x ^= static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return x;
}

void PutDate(std::vector<uint8_t>& b, size_t at) {
  // 2024-06-01 12:30:45
  const uint64_t v = (uint64_t{2024} << 26) | (uint64_t{6} << 22) | (uint64_t{1} << 17) | (uint64_t{12} << 12) |
                     (uint64_t{30} << 6) | 45;
  // The five low bytes of the packed value are stored most significant first.
  for (int i = 0; i < 5; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (4 - i)));
}

// Each byte becomes one UTF-16LE unit with a zero high byte.
std::vector<uint8_t> Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

struct Stream {
  const char* id;
  std::vector<uint8_t> data;
  uint16_t encryption = 0;
};

class TapeWriter {
 public:
  std::vector<uint8_t> bytes;

  // A descriptor block: its header, `fields` (from byte 52 on), the streams
  // and a pad to the next logical block.
  void Block(const char* type, const std::vector<uint8_t>& fields, const std::vector<Stream>& streams,
             uint32_t attributes = 0) {
    const size_t at = bytes.size();
    // The header is 52 bytes and fields are appended after it, rounded up to 4. For example, 42
    // bytes of tape fields give 94, so the first stream starts at 96.
    const size_t first = (52 + fields.size() + 3) / 4 * 4;
    bytes.resize(at + first, 0);
    PutTag(bytes, at, type);
    Put32(bytes, at + 4, attributes);
    Put16(bytes, at + 8, static_cast<uint16_t>(first));
    bytes[at + 10] = 14;
    bytes[at + 11] = 1;
    bytes[at + 48] = 2;
    std::copy(fields.begin(), fields.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 52));
    // The checksum covers the first 50 header bytes, and it is written after the fields only
    // because they lie outside that range.
    Put16(bytes, at + 50, XorWords(bytes.data() + at, 25));
    for (const Stream& s : streams) AddStream(s.id, s.data, s.encryption);
    // The 22 counts the SPAD stream's own header. With 100 bytes of block so far, padData is 122,
    // so 902 pad bytes end the block exactly at 1024. Every block and filemark therefore starts on
    // a 1024-byte boundary.
    const size_t padData = bytes.size() + 22;
    const size_t end = (padData + kLogicalBlock - 1) / kLogicalBlock * kLogicalBlock;
    AddStream("SPAD", std::vector<uint8_t>(end - padData, 0), 0);
  }

  void SoftFilemark() {
    const size_t at = bytes.size();
    bytes.resize(at + kSoftFilemarkUnits * 512, 0);
    PutTag(bytes, at, "SFMB");
    // The filemark occupies kSoftFilemarkUnits units of 512 bytes, and that size is also written
    // into its header.
    Put32(bytes, at + 4, 0x80000000u);
    Put16(bytes, at + 8, kSoftFilemarkUnits * 512);
    bytes[at + 48] = 2;
    Put16(bytes, at + 50, XorWords(bytes.data() + at, 25));
  }

 private:
  void AddStream(const char* id, const std::vector<uint8_t>& data, uint16_t encryption) {
    const size_t at = bytes.size();
    bytes.resize(at + 22, 0);
    PutTag(bytes, at, id);
    StoreLittleEndian<uint64_t>(bytes.data() + at + 8, data.size());
    Put16(bytes, at + 16, encryption);
    // The stream header is 22 bytes: tag, a 64-bit data length at 8, encryption at 16, and the
    // checksum of its first 20 bytes at 20.
    Put16(bytes, at + 20, XorWords(bytes.data() + at, 10));
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  }
};

std::vector<uint8_t> TapeFields(uint32_t family) {
  // Offsets are written as block offset minus 52, since the vector starts where the block's fields
  // start.
  std::vector<uint8_t> f(94 - 52, 0);
  Put32(f, 0, family);
  Put32(f, 4, 5);
  Put16(f, 8, 1);
  Put16(f, 12, kSoftFilemarkUnits);
  Put16(f, 84 - 52, static_cast<uint16_t>(kLogicalBlock));
  Put16(f, 86 - 52, 0x1200);
  PutDate(f, 88 - 52);
  f[93 - 52] = 1;
  return f;
}

std::vector<uint8_t> MediaSetStream(const BackupSpec& spec, int family) {
  std::vector<uint8_t> raid(32, 0);
  std::copy(spec.mediaSetId.begin(), spec.mediaSetId.end(), raid.begin());
  Put32(raid, 16, 0xF00000ADu);
  Put16(raid, 20, static_cast<uint16_t>(spec.stripes));
  Put16(raid, 22, static_cast<uint16_t>(family));
  Put16(raid, 24, 1);
  Put16(raid, 30, 1);
  return raid;
}

std::vector<uint8_t> SetFields(const BackupSpec& spec, int number) {
  std::vector<uint8_t> f(98 - 52, 0);
  // Backup types 'I' and 'L' get their own flags, and every other type gets 0x4.
  Put32(f, 0, spec.type == 'I' ? 0x8 : spec.type == 'L' ? 0x10 : 0x4);
  Put16(f, 58 - 52, spec.compressionAlgorithm);
  Put16(f, 60 - 52, 0x1200);
  Put16(f, 62 - 52, static_cast<uint16_t>(number));
  PutDate(f, 88 - 52);
  f[93 - 52] = 12;
  return f;
}

// SQL Server's description of the set: the "SCIN" structure.
std::vector<uint8_t> SetInfo(const BackupSpec& spec) {
  std::vector<uint8_t> s(0x1a0, 0);
  PutTag(s, 0, "SCIN");
  Put32(s, 4, 0x1a0);
  // The base LSN flag at 0x46 is set only when a base LSN is given.
  Put32(s, 0x34, spec.checkpointLsn);
  Put16(s, 0x3c, 1);
  Put32(s, 0x3e, spec.baseLsn);
  Put16(s, 0x46, spec.baseLsn == 0 ? 0 : 1);
  s[0x57] = static_cast<uint8_t>(spec.type);
  Put16(s, 0x5e, spec.version);
  const std::vector<uint8_t> name = Utf16(spec.databaseName), server = Utf16("BUILDER");
  Put16(s, 0x68, static_cast<uint16_t>(name.size()));
  Put16(s, 0x6a, static_cast<uint16_t>(s.size()));
  // Each name offset is the size before the append, so the database name starts at 0x1a0 and the
  // server name follows it. For "Shop" that is 8 bytes at 0x1a0 and then 14 at 0x1a8. The size at
  // 4 keeps the fixed part only.
  s.insert(s.end(), name.begin(), name.end());
  Put16(s, 0x6c, static_cast<uint16_t>(server.size()));
  Put16(s, 0x6e, static_cast<uint16_t>(s.size()));
  s.insert(s.end(), server.begin(), server.end());
  return s;
}

std::vector<uint32_t> UsedExtents(const std::vector<uint8_t>& file) {
  std::vector<uint32_t> out;
  // Extents with any nonzero byte are kept, and a short last extent counts too: a 20-page file is
  // scanned as extents 0, 1 and 2.
  for (size_t e = 0; e * kExtentBytes < file.size(); ++e) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(e * kExtentBytes);
    const auto end = file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), (e + 1) * kExtentBytes));
    if (std::any_of(begin, end, [](uint8_t b) { return b != 0; })) out.push_back(static_cast<uint32_t>(e));
  }
  return out;
}

// One set's blocks, from its start block to the soft filemark after its
// end; the data stream holds the extents of `family` (every stripe-th
// extent from its own).
void WriteSet(TapeWriter& w, const std::vector<uint8_t>& file, const BackupSpec& spec, int number, int family) {
  w.Block("SSET", SetFields(spec, number), {});
  w.Block("VOLB", {}, {});
  w.Block("MSCI", {}, {{"MQCI", SetInfo(spec)}});
  if (spec.type != 'L') {
    // Given extents replace the scan. Stripes take turns, so with two stripes family 1 holds
    // extents 0, 2, 4 and family 2 holds 1, 3, 5.
    const std::vector<uint32_t> extents = spec.extents.empty() ? UsedExtents(file) : spec.extents;
    // The data stream starts with two zero bytes before the first extent.
    std::vector<uint8_t> data(2, 0);
    for (size_t k = static_cast<size_t>(family - 1); k < extents.size(); k += static_cast<size_t>(spec.stripes)) {
      const size_t from = size_t{extents[k]} * kExtentBytes;
      std::vector<uint8_t> extent(kExtentBytes, 0);
      // Extents past the file's end stay all zero, and a short last extent is zero-filled to full
      // size.
      if (from < file.size())
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(from),
                  file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), from + kExtentBytes)), extent.begin());
      data.insert(data.end(), extent.begin(), extent.end());
    }
    // The data stream carries the set's encryption value, and an empty second MQDA stream follows
    // it.
    w.Block("MSDA", {}, {{"MQDA", std::move(data), spec.encryptionAlgorithm}, {"MQDA", {}}});
  }
  w.SoftFilemark();
  w.Block("ESET", {}, {});
  w.SoftFilemark();
}

}  // namespace

std::vector<std::vector<uint8_t>> WriteBackup(const std::vector<uint8_t>& dataFile, const BackupSpec& spec) {
  std::vector<std::vector<uint8_t>> stripes;
  for (int family = 1; family <= spec.stripes; ++family) {
    TapeWriter w;
    // Family ids count up from 0x1001, and each stripe's media set stream records its own family
    // and the stripe total.
    w.Block("TAPE", TapeFields(0x1000u + static_cast<uint32_t>(family)), {{"RAID", MediaSetStream(spec, family)}}, 0x30000);
    w.SoftFilemark();
    WriteSet(w, dataFile, spec, 1, family);
    stripes.push_back(std::move(w.bytes));
  }
  return stripes;
}

std::vector<uint8_t> WriteBackupSets(const std::vector<std::pair<std::vector<uint8_t>, BackupSpec>>& sets) {
  TapeWriter w;
  // With no sets, a default spec describes the media, and the result is the header and one
  // filemark only.
  BackupSpec media = sets.empty() ? BackupSpec{} : sets.front().second;
  media.stripes = 1;
  w.Block("TAPE", TapeFields(0x1001u), {{"RAID", MediaSetStream(media, 1)}}, 0x30000);
  w.SoftFilemark();
  for (size_t k = 0; k < sets.size(); ++k) {
    BackupSpec spec = sets[k].second;
    spec.stripes = 1;
    // Sets are numbered from 1 in input order, each forced to a single stripe.
    WriteSet(w, sets[k].first, spec, static_cast<int>(k + 1), 1);
  }
  return std::move(w.bytes);
}

std::vector<uint32_t> ChangedExtents(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<uint32_t> out;
  for (size_t e = 0; e * kExtentBytes < after.size(); ++e) {
    const size_t from = e * kExtentBytes, to = std::min(after.size(), from + kExtentBytes);
    // An extent differs if any byte changed or if it reaches past the end of before; extents that
    // exist only in before are never listed.
    const bool same = to <= before.size() &&
                      std::equal(after.begin() + static_cast<std::ptrdiff_t>(from), after.begin() + static_cast<std::ptrdiff_t>(to),
                                 before.begin() + static_cast<std::ptrdiff_t>(from));
    if (!same) out.push_back(static_cast<uint32_t>(e));
  }
  return out;
}

}  // namespace pagewright::build
