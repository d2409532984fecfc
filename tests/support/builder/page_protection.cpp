/*
 * Adds page-level protection to a built file: PFS allocation records, page checksums and torn-page
 * bits. StampChecksums sums every byte of each page, so it must run after the PFS pages and any
 * other change are written, or the stored sums stop matching.
 */
#include "support/builder/page_protection.h"

#include "pagestore/page_check.h"
#include "support/builder/page_builder.h"
#include "support/builder/record_builder.h"

namespace pagewright::build {

void WritePfsPage(DatabaseBuilder& db) {
  // PFS pages sit at 1, then at each multiple of kPfsInterval; the first covers positions 0 to
  // kPfsInterval-1, each later one the interval that starts at itself.
  for (uint32_t at = 1; at < db.pageCount(); at = at == 1 ? kPfsInterval : at + kPfsInterval) {
    const uint32_t base = at == 1 ? 0 : at;
    // A 4-byte header whose bytes 2 and 3 hold the record length, then one status byte per page of
    // the interval.
    Bytes record(4 + kPfsInterval, 0);
    record[2] = static_cast<uint8_t>((kPfsInterval + 4) & 0xFF);
    record[3] = static_cast<uint8_t>((kPfsInterval + 4) >> 8);
    PageBuilder pfs(kPfsPageType, static_cast<int32_t>(at));
    db.SetPage(at, pfs.Bytes());  // typed first, so that it counts itself
    for (uint32_t p = base; p < db.pageCount() && p < base + kPfsInterval; ++p)
      if (db.PageBytes(p)[1] != 0) record[4 + p - base] = kPfsAllocated;
    pfs.AddRecord(record);
    db.SetPage(at, pfs.Bytes());
  }
}

void StampChecksums(DatabaseBuilder& db) {
  for (uint32_t p = 0; p < db.pageCount(); ++p) {
    std::vector<uint8_t>& page = db.PageBytes(p);
    // The flag is set before the sum is taken, so the sum covers the final header.
    uint16_t flags = static_cast<uint16_t>((page[4] | (page[5] << 8)) | kFlagChecksum);
    page[4] = static_cast<uint8_t>(flags);
    page[5] = static_cast<uint8_t>(flags >> 8);
    uint32_t checksum = ComputePageChecksum(page);
    for (int i = 0; i < 4; ++i) page[kChecksumOffset + i] = static_cast<uint8_t>(checksum >> (8 * i));
  }
}

void StampTornBits(std::vector<uint8_t>& page, uint32_t pattern) {
  uint32_t bits = pattern & 3u;
  for (int s = 1; s < kSectorsPerPage; ++s) {
    uint8_t& last = page[static_cast<size_t>(s * kSectorSize + kSectorSize - 1)];
    // Sector s's original low two bits go to bits 2s and 2s+1: with pattern 1 and a last byte of
    // 0x07 in sector 1, bits 2-3 become 3 and the byte becomes 0x05.
    bits |= static_cast<uint32_t>(last & 3u) << (2 * s);
    last = static_cast<uint8_t>((last & ~3u) | (pattern & 3u));
  }
  uint16_t flags = static_cast<uint16_t>((page[4] | (page[5] << 8)) | kFlagTornBits);
  page[4] = static_cast<uint8_t>(flags);
  page[5] = static_cast<uint8_t>(flags >> 8);
  for (int i = 0; i < 4; ++i) page[kChecksumOffset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace pagewright::build
