/*
 * Reads the fixed page-header fields from their byte offsets into CPage_Header, and formats the
 * LSN and transaction id as text only on request. RepairTornBits uses a header decoded beforehand:
 * it needs the torn flag and the stored bits to restore the sector ends in place.
 * DecodeAndRepairHeader performs that decode-then-repair sequence on one buffer. ReadSlotTable
 * reads slot offsets backwards from the page end, and Describe formats a decoded header as text.
 */
#include "pagestore/page_header.h"

#include <cstdio>

namespace pagewright {

CPage_Header DecodePageHeader(ByteSpan page, bool withTexts) {
  CPage_Header h;
  h.headerVersion = U8At(page, 0);
  h.pageType = U8At(page, 1);
  h.typeFlagBits = U8At(page, 2);
  h.level = U8At(page, 3);
  h.flagBits = U16At(page, kFlagBitsOffset);
  h.indexId = U16At(page, 6);
  // In each page pointer, the 4-byte page number comes first and the 2-byte file id follows it.
  h.previousPage = PageId{I16At(page, 12), I32At(page, 8)};
  h.minimumRecordLength = U16At(page, 14);
  h.nextPage = PageId{I16At(page, 20), I32At(page, 16)};
  h.slotCount = I16At(page, 22);
  h.objectId = I32At(page, 24);
  h.freeByteCount = I16At(page, 28);
  h.freeDataOffset = U16At(page, 30);
  h.thisPage = PageId{I16At(page, 36), I32At(page, 32)};
  h.reservedCount = U16At(page, 38);
  h.transactionReservedCount = U16At(page, 50);
  h.ghostRecordCount = I16At(page, 58);
  h.tornBits = U32At(page, 60);
  // Without texts, logSequenceNumber and transactionId stay empty strings.
  if (!withTexts) return h;
  char text[64];
  // The three LSN parts are read as signed values, so they print as signed decimals.
  std::snprintf(text, sizeof text, "( %d : %d : %d )", I32At(page, 40), I32At(page, 44), static_cast<int>(I16At(page, 48)));
  h.logSequenceNumber = text;
  std::snprintf(text, sizeof text, "( %d : %d )", static_cast<int>(I16At(page, 56)), I32At(page, 52));
  h.transactionId = text;
  return h;
}

void RepairTornBits(std::span<uint8_t> page, const CPage_Header& header) {
  // Pages without the flag, and short spans, are left untouched.
  if ((header.flagBits & kFlagTornBits) == 0 || page.size() < static_cast<size_t>(kPageSize)) return;
  // Sector 0 is skipped because it holds the header with the stored bits. For example, sector 15's
  // byte at 8191 gets bits 30 and 31 of tornBits.
  for (int sector = 1; sector < 16; ++sector) {
    uint8_t& last = page[static_cast<size_t>(512 * sector + 511)];
    uint8_t bits = static_cast<uint8_t>((header.tornBits >> (2 * sector)) & 3u);
    last = static_cast<uint8_t>((last & ~3u) | bits);
  }
}

CPage_Header DecodeAndRepairHeader(std::span<uint8_t> page) {
  // The decode must come first; the repair only changes bytes at sector ends after 512, none of
  // which lie in the header, so `h` stays valid.
  CPage_Header h = DecodePageHeader(page, false);
  RepairTornBits(page, h);
  return h;
}

std::optional<std::vector<uint16_t>> ReadSlotTable(ByteSpan page, int16_t slotCount) {
  // A count of zero or less yields nothing rather than an empty vector, as does any count above
  // kMaxSlotCount.
  if (slotCount <= 0 || slotCount > kMaxSlotCount) return std::nullopt;
  std::vector<uint16_t> slots(static_cast<size_t>(slotCount));
  // For example, slot 0 is read at 8190 and slot 1 at 8188.
  for (int j = 0; j < slotCount; ++j) slots[static_cast<size_t>(j)] = U16At(page, kPageSize - 2 - 2 * j);
  return slots;
}

std::string CPage_Header::Describe() const {
  char buf[1024];
  // snprintf cuts the text to fit the 1024-byte buffer, so an over-long description is truncated
  // rather than overflowing.
  std::snprintf(buf, sizeof buf,
                "page %s type %u typeflags 0x%02x level %u flags 0x%04x index %u\n"
                "prev %s next %s slots %d ghosts %d object %d\n"
                "free bytes %d free offset %u min record %u reserved %u\n"
                "lsn %s xact %s torn 0x%08x\n",
                thisPage.ToString().c_str(), pageType, typeFlagBits, level, flagBits, indexId,
                previousPage.ToString().c_str(), nextPage.ToString().c_str(), slotCount, ghostRecordCount,
                objectId, freeByteCount, freeDataOffset, minimumRecordLength, reservedCount,
                logSequenceNumber.c_str(), transactionId.c_str(), tornBits);
  return buf;
}

}  // namespace pagewright
