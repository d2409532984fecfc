// The in-place walk over the records of a data page, for the record check
// and the record tallies: inline, so that what each record is told to costs
// no call (a file of 1 GiB holds about ten million records).
#ifndef PAGEWRIGHT_RECORDS_RECORD_WALK_H_
#define PAGEWRIGHT_RECORDS_RECORD_WALK_H_

#include <algorithm>
#include <optional>

#include "pagestore/bytes.h"
#include "pagestore/page_header.h"
#include "pagestore/pages.h"
#include "records/record.h"
#include "records/record_check.h"

namespace pagewright {

// The classic parse's verdict on one record, walked over the page bytes in
// place: the same reads, bounds and order as the record parser followed by
// the check that its parts fit, without building the record. `p` is the
// page from the record's offset on, `limit` the bytes up to the free data
// offset.
bool ClassicRecordParsesInPlace(ByteSpan p, int64_t limit, WalkedRecord& read);

// The same verdict when the record's used bytes lie inside the page
// (0 < `limit` <= p.size(), as on every page whose free data offset does):
// then every read below `limit` is one of the page, and the bounds the
// general walk checks at each step follow from `limit` alone.
[[gnu::always_inline]] inline bool ClassicRecordParsesInUsedSpace(ByteSpan p, int limit, WalkedRecord& read) {
  // A fixed part ends at 4 or later and is followed by the column count.
  if (limit < 6) return false;
  const ClassicFixedPart fixed = ReadClassicFixedPart(p);
  if (fixed.length() < 0 || fixed.end + 2 > limit) return false;
  int cursor = fixed.holdsData() ? fixed.end : 4;
  const int16_t columns = I16At(p, cursor);
  read.fixedLength = static_cast<int16_t>(fixed.length());
  read.columnCount = columns;
  if (columns < 0 || columns >= kMaxColumnCount) return false;
  if (columns == 0) return true;
  cursor += 2;
  const RecordStatus status = DecodeRecordStatus(read.status);
  bool bitmapPresent = false;
  if (status.hasNullBitmap) {
    bitmapPresent = cursor < static_cast<int>(p.size());
    cursor += (columns + 7) / 8;
  }
  if (status.hasVariableColumns) {
    int variable = columns;
    if (fixed.holdsData() || bitmapPresent) {
      variable = cursor + 2 > limit ? 0 : I16At(p, cursor);
      cursor += 2;
    }
    // More values than columns: the parse drops them and the record ends
    // nowhere.
    if (variable < 0 || variable > columns) return false;
    read.variableCount = static_cast<int16_t>(variable);
    const int ends = cursor;
    cursor += 2 * variable;
    // The ends must not fall back nor pass the used bytes; the record then
    // ends at the last (an empty or overlapping value moves nothing).
    int previous = 0;
    bool ordered = true;
    for (int k = 0; k < variable; ++k) {
      const int at = ends + 2 * k;
      // An end the used bytes cut off reads as 0.
      const int end = at + 2 <= limit ? U16At(p, at) & 0x7FFF : 0;
      ordered &= end >= previous;
      previous = end;
    }
    if (!ordered || previous > limit) return false;
    cursor = std::max(cursor, previous);
  }
  return cursor <= limit;
}

// What the walk of a classic record read before its variable value count,
// kept from a record that parsed: the records of a table mostly repeat it
// (same status, fixed part and column count), and for one that does, only
// its variable value count and ends are left to check.
class RecordWalkShape {
 public:
  // Takes the shape of `record` (the page from its offset on), which parsed.
  // A record of another kind leaves no shape.
  void Take(ByteSpan record) {
    head_ = kNoHead;
    const uint8_t statusByte = U8At(record, 0);
    const RecordStatus status = DecodeRecordStatus(statusByte);
    if (status.compressed || (status.kind != kPrimaryRecord && status.kind != kGhostDataRecord)) return;
    const ClassicFixedPart fixed = ReadClassicFixedPart(record);
    // Bytes 0, 2 and 3: the status byte and the fixed part's end (byte 1
    // plays no part in the walk).
    const uint32_t head = statusByte | static_cast<uint32_t>(static_cast<uint16_t>(fixed.end)) << 16;
    fixedEnd_ = fixed.end;
    columnsAt_ = fixed.holdsData() ? fixed.end : 4;
    // Where the record's bytes end right after the column count, the null
    // bitmap is not there to read, and what follows depends on the page.
    if (columnsAt_ + 2 >= static_cast<int>(record.size())) return;
    firstOffsetPast_ = kPageSize - columnsAt_ - 2;
    columns_ = I16At(record, columnsAt_);
    const int cursor = columnsAt_ + 2 + (status.hasNullBitmap ? (columns_ + 7) / 8 : 0);
    hasVariable_ = status.hasVariableColumns && columns_ > 0;
    countRead_ = fixed.holdsData() || status.hasNullBitmap;
    end_ = cursor;  // the whole record without variable columns; where the count or ends begin with them
    head_ = head;
  }

  // The in-place walk's verdict on the record at offset `o` of `page` (a
  // whole page, with `limit` bytes from `o` up to the free data offset,
  // which lies inside it) when it repeats this shape, filling `read`;
  // nothing when it does not. Reads are made from the page itself, whose
  // size the compiler knows, so each costs one bound comparison.
  [[gnu::always_inline]] std::optional<bool> Parses(ByteSpan page, int o, int limit, WalkedRecord& read) const {
    // One read for the status byte and the fixed part's end; a record
    // within 4 bytes of the page's end reads as none.
    if ((U32At(page, o) & 0xFFFF00FFu) != head_) return std::nullopt;
    if (fixedEnd_ + 2 > limit || o >= firstOffsetPast_) return std::nullopt;
    const int16_t columns = I16At(page, o + columnsAt_);
    if (columns != columns_) return std::nullopt;
    read.fixedLength = static_cast<int16_t>(fixedEnd_ - 4);
    read.columnCount = columns;
    if (columns == 0) return true;
    if (!hasVariable_) return end_ <= limit;
    int ends = end_;
    int variable = columns;
    if (countRead_) {
      // A count the used bytes cut off reads as none, and the record ends
      // past them.
      if (ends + 2 > limit) return false;
      variable = I16At(page, o + ends);
      ends += 2;
    }
    if (variable < 0 || variable > columns) return false;
    read.variableCount = static_cast<int16_t>(variable);
    // The ends follow the count, then the values: all inside the used
    // bytes, not falling back, the last not past them.
    if (ends + 2 * variable > limit) return false;
    int previous = 0;
    bool ordered = true;
    for (int k = 0; k < variable; ++k) {
      const int end = U16At(page, o + ends + 2 * k) & 0x7FFF;
      ordered &= end >= previous;
      previous = end;
    }
    return ordered && previous <= limit;
  }

 private:
  // No record's bytes 0, 2 and 3 read this (byte 1 is masked out of them).
  static constexpr uint32_t kNoHead = 0xFFFFFFFFu;
  uint32_t head_ = kNoHead;
  int firstOffsetPast_ = 0;  // records from this offset on have no column count inside the page
  int fixedEnd_ = 0;
  int columnsAt_ = 0;
  int16_t columns_ = 0;
  bool hasVariable_ = false;
  bool countRead_ = false;
  int end_ = 0;
};

// Walks every record of the data page `raw` (kPageSize bytes or more, header
// `h`), calling visit(const WalkedRecord&) for each (slots of 0 skipped);
// false when a record fails the walk or is of a kind it leaves to the full
// parse (compressed records, forwarding stubs), or the page needs its torn
// bits put back first.
template <typename Visit>
inline bool WalkRecordsInPlace(ByteSpan raw, const CPage_Header& h, Visit&& visit) {
  if (raw.size() < static_cast<size_t>(kPageSize)) return false;
  if (h.pageType != kDataPage || (h.flagBits & kFlagTornBits) != 0 || !PageAcceptsRecords(h)) return false;
  if (h.slotCount <= 0 || h.slotCount > kMaxSlotCount) return h.slotCount <= 0;  // no slot table: nothing to check
  const ByteSpan page = raw.first(kPageSize);
  const bool usedInPage = h.freeDataOffset <= kPageSize;
  RecordWalkShape shape;
  for (int j = 0; j < h.slotCount; ++j) {
    const int o = U16At(page, kPageSize - 2 - 2 * j);
    if (o == 0) continue;
    const int limit = h.freeDataOffset - o;
    if (o < kPageHeaderSize || limit <= 0) return false;
    WalkedRecord read;
    read.offset = static_cast<uint16_t>(o);
    read.status = U8At(page, o);
    if (const std::optional<bool> known = usedInPage ? shape.Parses(page, o, limit, read) : std::nullopt) {
      if (!*known) return false;
      read.walked = true;
      read.repeatsPrevious = true;
      visit(static_cast<const WalkedRecord&>(read));
      continue;
    }
    const RecordStatus status = DecodeRecordStatus(read.status);
    if (status.compressed || status.kind == kForwardingStub) return false;
    if (status.kind == kPrimaryRecord || status.kind == kForwardedRecord || status.kind == kGhostDataRecord) {
      // Empty for a slot past the page (its free data offset as well).
      const ByteSpan record = SubSpan(page, o, kPageSize - o);
      const bool parses = usedInPage ? ClassicRecordParsesInUsedSpace(record, limit, read)
                                     : ClassicRecordParsesInPlace(record, limit, read);
      if (!parses) return false;
      read.walked = true;
    }
    // The shape is always that of the record visited last.
    if (usedInPage) shape.Take(SubSpan(page, o, kPageSize - o));
    visit(static_cast<const WalkedRecord&>(read));
  }
  return true;
}

}  // namespace pagewright

#endif  // PAGEWRIGHT_RECORDS_RECORD_WALK_H_
