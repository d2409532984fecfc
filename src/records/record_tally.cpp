#include "records/record_tally.h"

#include <algorithm>

#include "pagestore/page_header.h"
#include "records/record_enumeration.h"

namespace pagewright {

namespace {

uint8_t StatusByte(const RecordStatus& s) {
  return static_cast<uint8_t>((s.compressed ? 0x01 : 0) | ((s.kind & 7) << 1) | (s.hasNullBitmap ? 0x10 : 0) |
                              (s.hasVariableColumns ? 0x20 : 0) | (s.hasVersioning ? 0x40 : 0));
}

// Counts the slots the enumeration rejects; nothing else it may say
// changes what becomes a row.
class RejectedSlots : public DamageReporter {
 public:
  void Report(const DamageEvent& event) override {
    if (event.reason == DamageReason::kRecordRejected) ++count;
  }
  uint32_t count = 0;
};

// The fields ParseRecordHeader gives an accepted classic record starting at
// `p` (the page from the record on) with `limit` bytes to it, read in place:
// the same reads and bounds, without building the record.
void ClassicHeaderFields(ByteSpan p, int64_t limit, const RecordStatus& status, RecordTallyEntry& e) {
  const ClassicFixedPart fixed = ReadClassicFixedPart(p);
  e.fixedLength = static_cast<int16_t>(fixed.length());
  int64_t cursor = 4;
  bool fixedPresent = false;
  if (fixed.holdsData() && fixed.length() <= limit && InBounds(p.size(), 4, fixed.length())) {
    fixedPresent = true;
    cursor = fixed.end;
  }
  const int16_t columns = I16At(p, cursor);
  e.columnCount = columns;
  if (columns <= 0 || columns >= kMaxColumnCount) return;
  cursor += 2;
  bool bitmapPresent = false;
  if (status.hasNullBitmap) {
    const int64_t size = (columns + 7) / 8;
    bitmapPresent = InBounds(p.size(), cursor, size) || static_cast<int64_t>(p.size()) - cursor > 0;
    cursor += size;
  }
  if (!status.hasVariableColumns) return;
  int variable = columns;
  if (fixedPresent || bitmapPresent) variable = cursor + 2 > limit ? 0 : I16At(p, cursor);
  e.variableCount = static_cast<int16_t>(variable > columns ? 0 : variable);
}

}  // namespace

CPrimaryRecord TalliedRecord(const RecordTallyEntry& entry) {
  CPrimaryRecord r;
  r.status = DecodeRecordStatus(entry.status);
  r.invalid = (entry.flags & kTallyInvalid) != 0;
  r.ghost = (entry.flags & kTallyGhost) != 0;
  r.columnCount = entry.columnCount;
  r.fixedLength = entry.fixedLength;
  r.variableCount = entry.variableCount;
  return r;
}

void PageTallies::Add(uint64_t position, size_t first, uint32_t rejected) {
  const size_t n = entries_.size() - first;
  if (n > UINT16_MAX || rejected > UINT16_MAX) {
    entries_.resize(first);
    return;
  }
  if (byPosition_.size() <= position) byPosition_.resize(position + 1, 0);
  byPosition_[position] = static_cast<uint32_t>(slots_.size() + 1);
  slots_.push_back(Slot{static_cast<uint32_t>(first), static_cast<uint16_t>(n), static_cast<uint16_t>(rejected)});
  ++tallied_;
}

void PageTallies::Count(size_t first, const RecordTallyEntry& e) {
  // A page's records share a handful of headers: a short search.
  for (size_t k = first; k < entries_.size(); ++k) {
    RecordTallyEntry& x = entries_[k];
    if (x.columnCount == e.columnCount && x.fixedLength == e.fixedLength && x.variableCount == e.variableCount &&
        x.status == e.status && x.flags == e.flags) {
      ++x.count;
      return;
    }
  }
  entries_.push_back(e);
  entries_.back().count = 1;
}

void PageTallies::Take(uint64_t position, ByteSpan raw) {
  if (raw.size() < static_cast<size_t>(kPageSize) || raw[1] != kDataPage || position > UINT32_MAX) return;
  const CPage_Header h = DecodePageHeader(raw.first(kPageHeaderSize));
  if ((h.flagBits & kFlagTornBits) == 0) {
    TakeInPlace(position, raw, h);
    return;
  }
  // The page as a read builds it (header decoded, torn bits put back, slot
  // table read), in a buffer kept from page to page.
  if (page_ == nullptr) page_ = std::make_unique<PrimaryRecordPage>(std::vector<uint8_t>(kPageSize), nullptr);
  PrimaryRecordPage& page = *page_;
  std::copy(raw.begin(), raw.begin() + kPageSize, page.bytes.begin());
  page.header = DecodeAndRepairHeader(std::span<uint8_t>(page.bytes.data(), kPageSize));
  page.slotTable = ReadSlotTable(page.page(), page.header.slotCount);

  RejectedSlots rejected;
  ReadContext context;
  context.showDeleted = showDeleted_;
  context.damage = &rejected;
  const size_t first = entries_.size();
  const bool visited = VisitRecordHeaders(page, context, [&](size_t, const CPrimaryRecord* r) {
    if (r == nullptr) return;
    RecordTallyEntry e;
    // An invalid record is no row whatever its fields say: only its kind
    // tells whether it is reported.
    if (!r->invalid) {
      e.columnCount = r->columnCount;
      e.fixedLength = r->fixedLength;
      e.variableCount = r->variableCount;
    }
    e.status = StatusByte(r->status);
    e.flags = static_cast<uint8_t>((r->invalid ? kTallyInvalid : 0) | (r->ghost ? kTallyGhost : 0));
    Count(first, e);
  });
  if (!visited) {
    entries_.resize(first);
    return;
  }
  Add(position, first, rejected.count);
}

// The enumeration VisitRecordHeaders runs (ForEachSlot, then
// ParseRecordHeader on each record), over a page that needs no repair.
void PageTallies::TakeInPlace(uint64_t position, ByteSpan raw, const CPage_Header& h) {
  if ((h.typeFlagBits & kTypeFlagCompressed) != 0) return;
  const size_t first = entries_.size();
  const int n = h.slotCount;
  if (n <= 0 || n > kMaxSlotCount || !HeaderAllowsEnumeration(h) || (h.ghostRecordCount >= n && !showDeleted_)) {
    Add(position, first, 0);  // no slot gives a record
    return;
  }
  auto slotAt = [&](int i) { return U16At(raw, kPageSize - 2 - 2 * i); };
  auto inArea = [](uint16_t o) { return o != 0 && o < kPageSize && o >= kPageHeaderSize; };
  for (int i = 0; i < n; ++i) {
    const uint16_t o = slotAt(i);
    if (!inArea(o)) continue;
    const RecordStatus status = DecodeRecordStatus(raw[o]);
    if (status.compressed || status.kind == kForwardingStub || status.kind == kForwardedRecord) return;
  }
  uint32_t rejected = 0;
  const bool accepts = PageAcceptsRecords(h);
  for (int i = 0; i < n; ++i) {
    const uint16_t o = slotAt(i);
    if (!inArea(o)) {
      if (o != 0) ++rejected;
      continue;
    }
    const ByteSpan p = SubSpan(raw.first(kPageSize), o, kPageSize - static_cast<int64_t>(o));
    const RecordStatus status = DecodeRecordStatus(p[0]);
    const int32_t kind = status.kind;
    const bool ghost = accepts && !showDeleted_ &&
                       (kind == kGhostIndexRecord || kind == kGhostDataRecord || kind == kGhostVersionRecord);
    const bool accepted = kind == kPrimaryRecord || (kind == kGhostDataRecord && showDeleted_);
    RecordTallyEntry e;
    e.status = StatusByte(status);
    e.flags = static_cast<uint8_t>((!accepts || !accepted ? kTallyInvalid : 0) | (ghost ? kTallyGhost : 0));
    if (accepts && accepted) ClassicHeaderFields(p, kPageSize - o, status, e);
    Count(first, e);
  }
  Add(position, first, rejected);
}

bool PageTallies::Find(uint64_t position, Tally& out) const {
  if (position >= byPosition_.size() || byPosition_[position] == 0) return false;
  const Slot& s = slots_[byPosition_[position] - 1];
  out.entries = std::span<const RecordTallyEntry>(entries_.data() + s.first, s.entries);
  out.rejectedSlots = s.rejected;
  return true;
}

}  // namespace pagewright
