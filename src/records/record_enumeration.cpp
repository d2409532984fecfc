/*
 * Turns a page's slot table into its list of parsed records. LoadDataPage and LoadCatalogPage read
 * a page and pass it to BuildPrimaryRecordPage, which reads compression information, may rebuild
 * the slot table with ScanForDeletedRecords, and then lets EnumerateRecords append one entry per
 * slot. EnumerateRecords and VisitRecordHeaders both go through ForEachSlot, so they agree on
 * which slots give no record. VisitRecordHeaders parses only record headers into a reused buffer
 * and keeps nothing, and gives up on pages that need the full build.
 */
#include "records/record_enumeration.h"

#include <algorithm>
#include <set>

#include "records/compression.h"
#include "records/forwarding.h"

namespace pagewright {

bool HeaderAllowsEnumeration(const CPage_Header& h) {
  return h.ghostRecordCount >= 0 && h.freeByteCount >= 0 && h.nextPage.fileId >= 0 && h.nextPage.page >= 0 &&
         h.thisPage.fileId >= 0 && h.thisPage.page >= 0 && h.previousPage.fileId >= 0 && h.previousPage.page >= 0;
}

const CPrimaryRecord* RecordAt(const RecordPage& page, size_t i) {
  if (i >= page.records.size()) return nullptr;
  return static_cast<const CPrimaryRecord*>(page.records[i].get());
}
CPrimaryRecord* RecordAt(RecordPage& page, size_t i) {
  if (i >= page.records.size()) return nullptr;
  return static_cast<CPrimaryRecord*>(page.records[i].get());
}

namespace {

std::unique_ptr<CRecord> RecordAtOffset(PrimaryRecordPage& page, const ReadContext& context, int offset, int hops) {
  RecordContext ctx{page, context, hops};
  // The limit runs to the end of the page, not to the free data offset. A compressed record is
  // rebuilt only when its parse was valid and the catalog is not the legacy one.
  auto record = ParseRecord(ctx, offset, kPageSize - offset);
  if (record->status.compressed && !record->invalid && !context.legacyCatalog) {
    ReconstructCompressedRecord(*record, page, context);
  }
  return record;
}

}  // namespace

namespace {

// Calls `each(slot, offset)` for every slot the enumeration gives an entry,
// with offset 0 for a slot that holds no record; with `report`, a slot
// pointing outside the record area is reported.
template <typename Each>
void ForEachSlot(const PrimaryRecordPage& page, const ReadContext& context, bool report, Each each) {
  if (!page.slotTable) return;
  const int n = page.header.slotCount;
  // When the slot count exceeds 8192 or a header field is negative, `each` is never called, so the
  // page gets no entries at all.
  if (n > 8192 || !HeaderAllowsEnumeration(page.header)) return;
  const bool upperIndexLevel = page.header.pageType == kIndexPage && page.header.level > 0;
  // Example: with 3 slots, a ghost count of 3 and deleted records hidden, all three slots yield a
  // 0 offset and no report.
  const bool allGhosts = page.header.ghostRecordCount >= n && !context.showDeleted;
  const auto& slots = *page.slotTable;
  for (int i = 0; i < n; ++i) {
    // A slot index past the end of the read slot table counts as offset 0, so it is neither parsed
    // nor reported.
    uint16_t o = i < static_cast<int>(slots.size()) ? slots[static_cast<size_t>(i)] : 0;
    if (upperIndexLevel || allGhosts || o == 0 || o >= kPageSize || o < kPageHeaderSize) {
      // Offset 0 marks a slot whose record was removed; any other offset
      // outside the record area points at no record.
      if (report && !upperIndexLevel && !allGhosts && o != 0)
        context.Report(DamageReason::kRecordRejected, page.header.thisPage.fileId, page.header.thisPage.page, i, o);
      each(i, uint16_t{0});
      continue;
    }
    each(i, o);
  }
}

}  // namespace

void EnumerateRecords(PrimaryRecordPage& page, const ReadContext& context) {
  if (page.slotTable) page.records.reserve(page.records.size() + page.slotTable->size());
  ForEachSlot(page, context, true, [&](int, uint16_t o) {
    page.records.push_back(o == 0 ? nullptr : RecordAtOffset(page, context, o, 0));
  });
}

bool VisitRecordHeaders(PrimaryRecordPage& page, const ReadContext& context,
                        const std::function<void(size_t slot, const CPrimaryRecord* record)>& visit) {
  if ((page.header.typeFlagBits & kTypeFlagCompressed) != 0) return false;
  if (context.showAdvancedDeleted && context.showDeleted) return false;
  bool inPlace = true;
  // This first pass only checks record kinds, so that `visit` is never called on a page that must
  // go to the full build.
  ForEachSlot(page, context, false, [&](int, uint16_t o) {
    if (o == 0) return;
    const RecordStatus status = DecodeRecordStatus(U8At(page.page(), o));
    if (status.compressed || status.kind == kForwardingStub || status.kind == kForwardedRecord) inPlace = false;
  });
  if (!inPlace) return false;
  const RecordContext ctx{page, context, 0};
  // The value ends of one record keep their room for the next.
  thread_local std::vector<uint16_t> ends;
  ForEachSlot(page, context, true, [&](int i, uint16_t o) {
    if (o == 0) {
      visit(static_cast<size_t>(i), nullptr);
      return;
    }
    CPrimaryRecord r;
    r.variableEnds.swap(ends);
    r.variableEnds.clear();
    ParseRecordHeader(ctx, o, kPageSize - o, r);
    visit(static_cast<size_t>(i), &r);
    ends.swap(r.variableEnds);
  });
  return true;
}

void EnumerateOneRecord(PrimaryRecordPage& page, const ReadContext& context, int slot, int forwardHops) {
  if (!page.slotTable) {
    page.records.push_back(nullptr);
    return;
  }
  // A slot that does not exist appends nothing; below, a slot that exists but has an out-of-range
  // offset appends a null entry.
  if (slot < 0 || slot >= page.header.slotCount || slot >= static_cast<int>(page.slotTable->size())) return;
  uint16_t o = (*page.slotTable)[static_cast<size_t>(slot)];
  if (o > 0 && o <= kPageSize - kPageHeaderSize) {
    page.records.push_back(RecordAtOffset(page, context, o, forwardHops));
  } else {
    page.records.push_back(nullptr);
  }
}

namespace {

// First four bytes of a classic record with a null bitmap, for the record
// starts the deleted-record scan searches for: status byte (primary or
// ghost data kind, with or without variable columns and versioning), second
// status byte 0, fixed-part end offset F.
std::vector<uint32_t> RecordStartMarkers(const PrimaryRecordPage& page, const ReadContext& context) {
  // The set drops duplicate ends, so each marker appears once.
  std::set<uint16_t> ends = {132};  // the fixed part of the classic 128-byte layout
  uint16_t minimum = page.header.minimumRecordLength;
  if (minimum >= 4 && minimum < kMaxFixedLength) ends.insert(minimum);
  if (page.slotTable) {
    for (uint16_t o : *page.slotTable) {
      if (o < kPageHeaderSize || o + 4 > kPageSize) continue;
      const uint8_t status = page.bytes[o];
      const ClassicFixedPart fixed = ReadClassicFixedPart(SubSpan(page.page(), o, 4));
      // Only status bytes with bit 0 clear (not compressed) contribute their fixed-part end.
      if ((status & 1) == 0 && fixed.plausible()) ends.insert(static_cast<uint16_t>(fixed.end));
    }
  }
  std::vector<uint32_t> markers;
  for (uint8_t status : {0x10, 0x30, 0x1C, 0x3C, 0x50, 0x70, 0x5C, 0x7C}) {
    // The status goes in the low byte, a 0 second status byte above it, and the end F in the upper
    // 16 bits. Example: status 0x30 with F = 132 gives 0x00840030. There are 8 markers for each
    // distinct end.
    for (uint16_t f : ends) markers.push_back(status | (uint32_t{f} << 16));
  }
  (void)context;
  return markers;
}

}  // namespace

void ScanForDeletedRecords(PrimaryRecordPage& page, const ReadContext& context) {
  if (!page.slotTable || !HeaderAllowsEnumeration(page.header)) return;
  const std::vector<uint32_t> markers = RecordStartMarkers(page, context);
  auto isMarker = [&](int at) {
    uint32_t v = U32At(page.page(), at, 0xFFFFFFFF);
    return std::find(markers.begin(), markers.end(), v) != markers.end();
  };
  // The first slotCount entries stay the original slots, and found offsets are appended after
  // them.
  page.foundOffsets.assign(page.slotTable->begin(), page.slotTable->end());
  const size_t slotCount = page.foundOffsets.size();
  const RecordContext ctx{page, context, 0};
  int p = kPageHeaderSize;
  int last = 0;
  while (p < kPageSize - 2 && !context.StopRequested()) {
    int r = MeasureRecord(ctx, p);
    int searchFrom;
    if (r > 0) {
      auto firstN = page.foundOffsets.begin() + static_cast<long>(slotCount);
      // An offset already held by an original slot is not added a second time.
      if (std::find(page.foundOffsets.begin(), firstN, p) == firstN) page.foundOffsets.push_back(static_cast<uint16_t>(p));
      int q = p + r;
      // When the bytes right after a measured record already start a marker, the scan jumps there
      // without searching.
      if (q >= kPageSize || isMarker(q)) {
        p = q;
        continue;
      }
      searchFrom = q;
    } else {
      searchFrom = p;
    }
    // Without this step, a search that found a marker at p where MeasureRecord then fails would
    // find the same p again forever.
    int x = searchFrom == last ? searchFrom + 1 : searchFrom;
    bool found = false;
    for (; x < kPageSize - 2 && !context.StopRequested(); ++x) {
      if (isMarker(x)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    last = x;
    p = x;
  }
  // The count is clamped to 32767 so it fits the int16 slot count, and entries beyond it are
  // dropped from the rebuilt table.
  page.header.slotCount = static_cast<int16_t>(std::min<size_t>(page.foundOffsets.size(), 32767));
  page.slotTable = std::vector<uint16_t>(page.foundOffsets.begin(),
                                         page.foundOffsets.begin() + page.header.slotCount);
}

void BuildPrimaryRecordPage(PrimaryRecordPage& page, const ReadContext& context) {
  ReadCompressionInformation(page, context);
  // The scan must run before EnumerateRecords so that the records it finds get entries too.
  if (context.showAdvancedDeleted && context.showDeleted) ScanForDeletedRecords(page, context);
  EnumerateRecords(page, context);
  MarkRecordsReturnedThroughStubs(page, context);
}

void BuildPrimaryRecordPageForSlot(PrimaryRecordPage& page, const ReadContext& context, int slot, int forwardHops) {
  ReadCompressionInformation(page, context);
  EnumerateOneRecord(page, context, slot, forwardHops);
}

std::unique_ptr<CDataPage> LoadDataPage(DatabaseReader& reader, const ReadContext& context, PageId id) {
  auto page = reader.ReadDataPage(context, id);
  if (!page) {
    context.Report(DamageReason::kPageUnreadable, id.fileId, id.page);
    return nullptr;
  }
  BuildPrimaryRecordPage(*page, context);
  return page;
}

std::unique_ptr<CDataPage> LoadCatalogPage(DatabaseReader& reader, const ReadContext& context, PageId id) {
  auto page = reader.ReadCatalogPage(id);
  if (!page) {
    context.Report(DamageReason::kPageUnreadable, id.fileId, id.page);
    return nullptr;
  }
  BuildPrimaryRecordPage(*page, context);
  return page;
}

}  // namespace pagewright
