#include "records/record_tally.h"

#include <algorithm>
#include <array>

#include "pagestore/page_header.h"
#include "records/record_check.h"
#include "records/record_walk.h"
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

uint64_t KeyOf(int16_t columns, int16_t fixedLength, int16_t variable, uint8_t status, uint8_t flags) {
  return static_cast<uint64_t>(static_cast<uint16_t>(columns)) |
         static_cast<uint64_t>(static_cast<uint16_t>(fixedLength)) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(variable)) << 32 | static_cast<uint64_t>(status) << 48 |
         static_cast<uint64_t>(flags) << 56;
}

RecordTallyEntry EntryOf(uint64_t key, uint32_t count) {
  RecordTallyEntry e;
  e.columnCount = static_cast<int16_t>(key & 0xFFFF);
  e.fixedLength = static_cast<int16_t>((key >> 16) & 0xFFFF);
  e.variableCount = static_cast<int16_t>((key >> 32) & 0xFFFF);
  e.status = static_cast<uint8_t>(key >> 48);
  e.flags = static_cast<uint8_t>(key >> 56);
  e.count = count;
  return e;
}

// As AcceptRecord decides: whether a record of this status is parsed as a
// row on a page that accepts records.
inline bool Accepted(uint8_t statusByte, bool pageAccepts, bool showDeleted) {
  const int32_t kind = DecodeRecordStatus(statusByte).kind;
  return pageAccepts && (kind == kPrimaryRecord || (kind == kGhostDataRecord && showDeleted));
}

// A record's packed entry; `fields` are read from it when it is accepted.
inline uint64_t KeyOfRecord(uint8_t statusByte, bool pageAccepts, bool showDeleted, const RecordTallyEntry& fields) {
  const int32_t kind = DecodeRecordStatus(statusByte).kind;
  const bool ghost = pageAccepts && !showDeleted &&
                     (kind == kGhostIndexRecord || kind == kGhostDataRecord || kind == kGhostVersionRecord);
  const uint8_t status = static_cast<uint8_t>(statusByte & 0x7F);
  // An invalid record is no row whatever its fields say: only its kind
  // tells whether it is reported.
  if (!Accepted(statusByte, pageAccepts, showDeleted))
    return KeyOf(0, 0, 0, status, static_cast<uint8_t>(kTallyInvalid | (ghost ? kTallyGhost : 0)));
  return KeyOf(fields.columnCount, fields.fixedLength, fields.variableCount, status, ghost ? kTallyGhost : 0);
}

}  // namespace

uint64_t TallyEntryKey(const RecordTallyEntry& entry) {
  return KeyOf(entry.columnCount, entry.fixedLength, entry.variableCount, entry.status, entry.flags);
}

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

void PageTallies::CountAnother(uint64_t key, uint32_t n) {
  for (size_t k = 0; k < pageKeys_.size(); ++k) {
    if (pageKeys_[k].first == key) {
      pageKeys_[k].second += n;
      last_ = k;
      return;
    }
  }
  last_ = pageKeys_.size();
  pageKeys_.emplace_back(key, n);
}

void PageTallies::Add(uint64_t position, uint32_t rejected) {
  if (pageKeys_.size() > UINT16_MAX || rejected > UINT16_MAX) return;
  const size_t first = entries_.size();
  for (const auto& [key, count] : pageKeys_) entries_.push_back(EntryOf(key, count));
  if (byPosition_.size() <= position) byPosition_.resize(position + 1, 0);
  byPosition_[position] = static_cast<uint32_t>(slots_.size() + 1);
  slots_.push_back(
      Slot{static_cast<uint32_t>(first), static_cast<uint16_t>(pageKeys_.size()), static_cast<uint16_t>(rejected)});
  ++tallied_;
}

void PageTallies::Take(uint64_t position, ByteSpan raw) {
  if (raw.size() < static_cast<size_t>(kPageSize) || raw[1] != kDataPage || position > UINT32_MAX) return;
  const CPage_Header h = DecodePageHeader(raw.first(kPageHeaderSize), false);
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
  pageKeys_.clear();
  const bool visited = VisitRecordHeaders(page, context, [&](size_t, const CPrimaryRecord* r) {
    if (r == nullptr) return;
    // An invalid record is no row whatever its fields say: only its kind
    // tells whether it is reported.
    const uint8_t flags = static_cast<uint8_t>((r->invalid ? kTallyInvalid : 0) | (r->ghost ? kTallyGhost : 0));
    if (r->invalid) Count(KeyOf(0, 0, 0, StatusByte(r->status), flags), 1);
    else Count(KeyOf(r->columnCount, r->fixedLength, r->variableCount, StatusByte(r->status), flags), 1);
  });
  if (visited) Add(position, rejected.count);
}

// The enumeration VisitRecordHeaders runs (ForEachSlot, then
// ParseRecordHeader on each record), over a page that needs no repair.
void PageTallies::TakeInPlace(uint64_t position, ByteSpan raw, const CPage_Header& h) {
  if ((h.typeFlagBits & kTypeFlagCompressed) != 0) return;
  pageKeys_.clear();
  const int n = h.slotCount;
  if (n <= 0 || n > kMaxSlotCount || !HeaderAllowsEnumeration(h) || (h.ghostRecordCount >= n && !showDeleted_)) {
    Add(position, 0);  // no slot gives a record
    return;
  }
  const ByteSpan whole = raw.first(kPageSize);
  uint32_t rejected = 0;
  const bool accepts = PageAcceptsRecords(h);
  for (int i = 0; i < n; ++i) {
    const uint16_t o = U16At(whole, kPageSize - 2 - 2 * i);
    if (o == 0) continue;
    if (o >= kPageSize || o < kPageHeaderSize) {
      ++rejected;  // a slot pointing outside the record area
      continue;
    }
    const uint8_t statusByte = U8At(whole, o);
    const RecordStatus status = DecodeRecordStatus(statusByte);
    // Records only the full build reads: the page is read again.
    if (status.compressed || status.kind == kForwardingStub || status.kind == kForwardedRecord) return;
    RecordTallyEntry fields;
    if (Accepted(statusByte, accepts, showDeleted_))
      ClassicHeaderFields(SubSpan(whole, o, kPageSize - static_cast<int64_t>(o)), kPageSize - o, status, fields);
    Count(KeyOfRecord(statusByte, accepts, showDeleted_, fields), 1);
  }
  Add(position, rejected);
}

std::vector<int> PageTallies::CheckAndTake(uint64_t position, ByteSpan raw, bool tally) {
  if (!tally || raw.size() < static_cast<size_t>(kPageSize) || raw[1] != kDataPage || position > UINT32_MAX)
    return UnparsableRecordSlots(raw);
  const CPage_Header h = DecodePageHeader(raw.first(kPageHeaderSize), false);
  const int n = h.slotCount;
  // A page whose slots all lead into the record area and whose records the
  // walk reads as they lie: the walk's reads are the tally's.
  const bool together = (h.flagBits & kFlagTornBits) == 0 && (h.typeFlagBits & kTypeFlagCompressed) == 0 && n > 0 &&
                        n <= kMaxSlotCount && HeaderAllowsEnumeration(h) && PageAcceptsRecords(h) &&
                        !(h.ghostRecordCount >= n && !showDeleted_);
  if (together) {
    pageKeys_.clear();
    last_ = 0;
    bool forwarded = false;
    // A table's records mostly share status, fixed part and column count,
    // and differ in their variable value count only (a NULL in a trailing
    // variable column drops it): those are counted by that count, in a run
    // that ends when another header comes, and their entries made then.
    WalkedRecord run;
    bool inRun = false;
    std::array<uint32_t, 16> byVariable{};
    const auto endRun = [&] {
      if (!inRun) return;
      for (size_t v = 0; v < byVariable.size(); ++v) {
        if (byVariable[v] == 0) continue;
        RecordTallyEntry fields;
        fields.columnCount = run.columnCount;
        fields.fixedLength = run.fixedLength;
        fields.variableCount = static_cast<int16_t>(v);
        Count(KeyOfRecord(run.status, true, showDeleted_, fields), byVariable[v]);
        byVariable[v] = 0;
      }
      inRun = false;
    };
    const bool parsed = WalkRecordsInPlace(raw, h, [&](const WalkedRecord& r) __attribute__((always_inline)) {
      if (inRun && (r.repeatsPrevious || (r.status == run.status && r.fixedLength == run.fixedLength &&
                                          r.columnCount == run.columnCount)) &&
          static_cast<uint16_t>(r.variableCount) < byVariable.size()) {
        ++byVariable[static_cast<size_t>(r.variableCount)];
        return;
      }
      endRun();
      // Only the full build follows a forwarded record: no tally.
      if (DecodeRecordStatus(r.status).kind == kForwardedRecord) forwarded = true;
      if (static_cast<uint16_t>(r.variableCount) < byVariable.size()) {
        run = r;
        inRun = true;
        ++byVariable[static_cast<size_t>(r.variableCount)];
        return;
      }
      RecordTallyEntry fields;
      fields.columnCount = r.columnCount;
      fields.fixedLength = r.fixedLength;
      fields.variableCount = r.variableCount;
      Count(KeyOfRecord(r.status, true, showDeleted_, fields), 1);
    });
    endRun();
    if (parsed) {
      if (!forwarded) Add(position, 0);
      return {};
    }
  }
  std::vector<int> slots = UnparsableRecordSlots(raw);
  if (slots.empty()) Take(position, raw);
  return slots;
}

void PageTallies::Merge(PageTallies&& other) {
  if (byPosition_.empty() && tallied_ == 0) {
    const bool showDeleted = showDeleted_;
    *this = std::move(other);
    showDeleted_ = showDeleted;
    return;
  }
  if (byPosition_.size() < other.byPosition_.size()) byPosition_.resize(other.byPosition_.size(), 0);
  for (size_t p = 0; p < other.byPosition_.size(); ++p) {
    if (other.byPosition_[p] == 0) continue;
    Slot s = other.slots_[other.byPosition_[p] - 1];
    const size_t first = entries_.size();
    entries_.insert(entries_.end(), other.entries_.begin() + s.first, other.entries_.begin() + s.first + s.entries);
    s.first = static_cast<uint32_t>(first);
    byPosition_[p] = static_cast<uint32_t>(slots_.size() + 1);
    slots_.push_back(s);
    ++tallied_;
  }
  other = PageTallies(other.showDeleted_);
}

bool PageTallies::Find(uint64_t position, Tally& out) const {
  if (position >= byPosition_.size() || byPosition_[position] == 0) return false;
  const Slot& s = slots_[byPosition_[position] - 1];
  out.entries = std::span<const RecordTallyEntry>(entries_.data() + s.first, s.entries);
  out.rejectedSlots = s.rejected;
  return true;
}

}  // namespace pagewright
