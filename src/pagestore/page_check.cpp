/*
 * Checks one raw page against the protection SQL Server stored in it and against its expected
 * position. VerifyPage gives readable findings, and PageFaults with PageHeaderFaults give a
 * compact bit mask of the same checks. The torn-bit flag means sector-end bytes differ from what
 * SQL Server meant, so both header checks read the slot array with those bits put back: VerifyPage
 * repairs a copy, and PageHeaderFaults patches single offsets. The PFS and allocation-page helpers
 * map page numbers to the fixed intervals described in the header.
 */
#include "pagestore/page_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdio>

namespace pagewright {

namespace {
// The interval at which GAM, SGAM and the change maps repeat; AllocationPageKind takes page
// numbers modulo it.
constexpr uint32_t kGamInterval = 511232;
}  // namespace

// Each case must stay in step with PageFaultCode; a value outside the enum falls through to
// "unknown".
const char* PageFaultText(PageFault fault) {
  switch (fault) {
    case PageFault::kChecksum: return "checksum mismatch";
    case PageFault::kTornPage: return "torn page";
    case PageFault::kPageNumber: return "wrong page number";
    case PageFault::kFileId: return "wrong file id";
    case PageFault::kPageType: return "unknown page type";
    case PageFault::kSlotCount: return "slot count out of range";
    case PageFault::kFreeDataOffset: return "free data offset out of range";
    case PageFault::kSlotOffset: return "slot offset outside the page";
    case PageFault::kRecord: return "record does not parse";
    case PageFault::kMissing: return "page missing (file too short)";
  }
  return "unknown";
}

const char* PageFaultCode(PageFault fault) {
  switch (fault) {
    case PageFault::kChecksum: return "checksum";
    case PageFault::kTornPage: return "torn_page";
    case PageFault::kPageNumber: return "page_number";
    case PageFault::kFileId: return "file_id";
    case PageFault::kPageType: return "page_type";
    case PageFault::kSlotCount: return "slot_count";
    case PageFault::kFreeDataOffset: return "free_data_offset";
    case PageFault::kSlotOffset: return "slot_offset";
    case PageFault::kRecord: return "record";
    case PageFault::kMissing: return "missing";
  }
  return "unknown";
}

// Both paths compute the same value; the first needs a little-endian host, which lets 8-byte loads
// stand for pairs of u32 words.
uint32_t ComputePageChecksum(ByteSpan page) {
  if (std::endian::native == std::endian::little && page.size() >= static_cast<size_t>(kPageSize)) {
    // A sector's 128 words XORed 64 bits at a time: the low and high halves
    // of the result XORed together are the 32-bit XOR of the words. The
    // stored checksum (a word of sector 0) is XORed out again.
    uint32_t checksum = 0;
    for (int s = 0; s < kSectorsPerPage; ++s) {
      const uint8_t* sectorBytes = page.data() + s * kSectorSize;
      uint64_t lanes[4] = {0, 0, 0, 0};  // independent chains, so the XORs overlap
      // A sector holds 64 eight-byte words; each pass consumes four, one per lane, so 16 passes
      // cover the sector.
      for (int w = 0; w < kSectorSize / 8; w += 4) {
        for (int k = 0; k < 4; ++k) {
          uint64_t v;
          std::memcpy(&v, sectorBytes + 8 * (w + k), sizeof v);
          lanes[k] ^= v;
        }
      }
      const uint64_t wide = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
      uint32_t sector = static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
      // The stored checksum was XORed in with the rest of sector 0; XORing it again cancels it, as
      // if it were 0.
      if (s == 0) sector ^= U32At(page, kChecksumOffset);
      // Sector 0 is rotated left by 15 bits and sector 15 not at all, so swapping two sectors
      // changes the result.
      checksum ^= std::rotl(sector, kSectorsPerPage - 1 - s);
    }
    return checksum;
  }
  uint32_t checksum = 0;
  for (int s = 0; s < kSectorsPerPage; ++s) {
    uint32_t sector = 0;
    for (int w = 0; w < kSectorSize / 4; ++w) {
      const int at = s * kSectorSize + 4 * w;
      // Skipping the checksum word here has the same effect as XORing it out on the fast path.
      if (at == kChecksumOffset) continue;
      sector ^= U32At(page, at);
    }
    checksum ^= std::rotl(sector, kSectorsPerPage - 1 - s);
  }
  return checksum;
}

bool TornBitsIntact(ByteSpan page) {
  // The pattern is kept in the two low bits of the stored word. 00 and 11 are not patterns SQL
  // Server writes, so they count as not intact.
  const uint32_t pattern = U32At(page, kChecksumOffset) & 3u;
  if (pattern != 1 && pattern != 2) return false;
  // Sector 0 is not compared, since it holds the header and is written together with it.
  for (int s = 1; s < kSectorsPerPage; ++s) {
    if ((U8At(page, s * kSectorSize + kSectorSize - 1) & 3u) != pattern) return false;
  }
  return true;
}

PageProtection ProtectionOf(ByteSpan page) {
  const uint16_t flags = U16At(page, 4);
  if (flags & kFlagChecksum) return PageProtection::kChecksum;
  if (flags & kFlagTornBits) return PageProtection::kTornBits;
  return PageProtection::kNone;
}

bool IsKnownPageType(uint8_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11:
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
      return true;
    default:
      return false;
  }
}

std::vector<PageFinding> VerifyPage(ByteSpan page, PageId expected) {
  std::vector<PageFinding> out;
  char detail[96];
  switch (ProtectionOf(page)) {
    case PageProtection::kChecksum: {
      const uint32_t stored = U32At(page, kChecksumOffset), computed = ComputePageChecksum(page);
      if (stored != computed) {
        std::snprintf(detail, sizeof detail, "stored 0x%08x, computed 0x%08x", stored, computed);
        out.push_back({PageFault::kChecksum, detail});
      }
      break;
    }
    case PageProtection::kTornBits:
      if (!TornBitsIntact(page)) out.push_back({PageFault::kTornPage, "sectors written in part"});
      break;
    case PageProtection::kNone: break;
  }
  // The header and the slot array are read as SQL Server meant them: with
  // the bits the torn-page pattern took put back.
  CPage_Header h = DecodePageHeader(page, false);
  std::array<uint8_t, kPageSize> repaired;
  // A short page is also copied, zero-padded to 8192 bytes, so the slot reads below stay inside
  // the array.
  if ((h.flagBits & kFlagTornBits) != 0 || page.size() < static_cast<size_t>(kPageSize)) {
    repaired.fill(0);
    std::copy_n(page.begin(), std::min<size_t>(page.size(), kPageSize), repaired.begin());
    // The header lies in sector 0, which repair leaves alone. It is decoded again so the header
    // and `page` come from the same bytes.
    RepairTornBits(repaired, h);
    h = DecodePageHeader(repaired, false);
    page = ByteSpan(repaired.data(), repaired.size());
  }
  if (h.thisPage.page != expected.page) {
    std::snprintf(detail, sizeof detail, "header says %d", h.thisPage.page);
    out.push_back({PageFault::kPageNumber, detail});
  }
  if (h.thisPage.fileId != expected.fileId) {
    std::snprintf(detail, sizeof detail, "header says %d", h.thisPage.fileId);
    out.push_back({PageFault::kFileId, detail});
  }
  if (!IsKnownPageType(h.pageType)) {
    std::snprintf(detail, sizeof detail, "type %u", h.pageType);
    out.push_back({PageFault::kPageType, detail});
    // Unlike the type check, a wrong page number or file id does not stop the checks.
    return out;  // the rest of the header means nothing on such a page
  }
  const int slots = h.slotCount;
  // For example, 4100 slots give 8192 - 8200 = -8, far below the header size; the slot array would
  // overlap the header, so checking stops here.
  const int slotArrayStart = kPageSize - 2 * slots;
  if (slots < 0 || slotArrayStart < kPageHeaderSize) {
    std::snprintf(detail, sizeof detail, "%d slots", slots);
    out.push_back({PageFault::kSlotCount, detail});
    return out;
  }
  // A bad free data offset is reported, but the slot offsets are still checked.
  if (h.freeDataOffset < kPageHeaderSize || h.freeDataOffset > slotArrayStart) {
    std::snprintf(detail, sizeof detail, "offset %u with %d slots", h.freeDataOffset, slots);
    out.push_back({PageFault::kFreeDataOffset, detail});
  }
  for (int j = 0; j < slots; ++j) {
    // Slot j's offset lies 2 + 2j bytes before the end of the page, so slot 0 is at 8190.
    const uint16_t o = U16At(page, kPageSize - 2 - 2 * j);
    if (o == 0) continue;  // an emptied slot
    if (o < kPageHeaderSize || o >= slotArrayStart) {
      std::snprintf(detail, sizeof detail, "slot %d at offset %u", j, o);
      out.push_back({PageFault::kSlotOffset, detail});
      // Only the first bad slot is reported, so a page yields at most one slot-offset finding.
      break;
    }
  }
  return out;
}

uint8_t PageFaults(ByteSpan page, PageId expected) {
  // A short page gets only the header bit; no checksum or torn-bit test is tried on it.
  if (page.size() < static_cast<size_t>(kPageSize)) return kPageFaultHeader;
  uint8_t faults = 0;
  switch (ProtectionOf(page)) {
    case PageProtection::kChecksum:
      if (U32At(page, kChecksumOffset) != ComputePageChecksum(page)) faults |= kPageFaultChecksum;
      break;
    case PageProtection::kTornBits:
      if (!TornBitsIntact(page)) faults |= kPageFaultTornPage;
      break;
    case PageProtection::kNone: break;
  }
  return faults | PageHeaderFaults(page, expected);
}

uint8_t PageHeaderFaults(ByteSpan page, PageId expected) {
  if (page.size() < static_cast<size_t>(kPageSize)) return kPageFaultHeader;
  // The header fields read lie in sector 0, which torn-page repair leaves
  // alone; the slot array runs back from the end of sector 15, and the
  // offsets whose high byte is the last byte of a sector (slots 0, 256, 512
  // ...) are read with that byte's low bits put back.
  const CPage_Header h = DecodePageHeader(page.first(kPageHeaderSize), false);
  const int slots = h.slotCount;
  const int slotArrayStart = kPageSize - 2 * slots;
  // The && chain short-circuits, and a false result here also keeps the slot loop below from
  // running at all.
  bool sound = h.thisPage.page == expected.page && h.thisPage.fileId == expected.fileId &&
               IsKnownPageType(h.pageType) && slots >= 0 && slotArrayStart >= kPageHeaderSize &&
               h.freeDataOffset >= kPageHeaderSize && h.freeDataOffset <= slotArrayStart;
  const bool torn = (h.flagBits & kFlagTornBits) != 0;
  for (int j = 0; sound && j < slots; ++j) {
    const int at = kPageSize - 2 - 2 * j;
    uint16_t o = U16At(page, at);
    const int high = at + 1;  // the last byte of a sector when j is a multiple of 256
    // Only slots whose offset's high byte is a sector's last byte are patched. For example, j = 0
    // reads from 8190, so its high byte is 8191 in sector 15, and bits 30 and 31 of tornBits are
    // put into bits 8 and 9.
    if (torn && high % kSectorSize == kSectorSize - 1 && high >= kSectorSize) {
      const int sector = high / kSectorSize;
      o = static_cast<uint16_t>((o & 0xFCFF) | (((h.tornBits >> (2 * sector)) & 3u) << 8));
    }
    if (o != 0 && (o < kPageHeaderSize || o >= slotArrayStart)) sound = false;
  }
  return sound ? 0 : kPageFaultHeader;
}

// Page 1 holds the first interval's PFS. After that, the PFS is the interval's first page; for
// example, 20000 maps to 16176 and 8088 maps to itself.
uint32_t PfsPageOf(uint32_t page) { return page < kPfsInterval ? 1 : page / kPfsInterval * kPfsInterval; }

bool PfsSaysAllocated(ByteSpan pfsPage, uint32_t page) {
  // For example, page 9000 is read at byte 100 + 912 = 1012 of the PFS page for 8088.
  return (U8At(pfsPage, kPfsBytesOffset + static_cast<int64_t>(page % kPfsInterval)) & kPfsAllocated) != 0;
}

const char* AllocationPageKind(uint32_t page, bool primaryFile) {
  // Page 0 is tested first because 0 % 8088 is 0, which would otherwise name it a PFS page.
  if (page == 0) return "file header";
  if (page == 1 || page % kPfsInterval == 0) return "PFS";
  if (primaryFile && page == 9) return "boot page";
  // For example, page 511234 gives 2, a GAM. The PFS test above runs first, so page 0 of each
  // interval is never reported as anything but PFS.
  switch (page % kGamInterval) {
    case 2: return "GAM";
    case 3: return "SGAM";
    case 6: return "differential change map";
    case 7: return "bulk-logged change map";
    default: return nullptr;
  }
}

}  // namespace pagewright
