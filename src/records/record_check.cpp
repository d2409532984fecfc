#include "records/record_check.h"

#include "records/forwarding.h"
#include "pagestore/page_check.h"
#include "records/record.h"
#include "records/record_walk.h"

namespace pagewright {

namespace {

// A classic record's parts as the parse found them, against the bytes it may
// span.
bool ClassicRecordFits(const CPrimaryRecord& r, int limit) {
  const ClassicFixedPart fixed{static_cast<int16_t>(r.fixedLength + 4)};
  if (fixed.length() < 0 || fixed.end + 2 > limit) return false;
  if (r.columnCount < 0 || r.columnCount >= kMaxColumnCount) return false;
  if (r.status.hasVariableColumns) {
    if (r.variableCount < 0 || r.variableCount > r.columnCount + 1) return false;
    uint16_t previous = 0;
    for (uint16_t end : r.variableEnds) {
      if (end < previous || end > limit) return false;
      previous = end;
    }
  }
  return r.whole.present && r.whole.length <= limit;
}

// Whether every record of a data page passes the in-place walk; false when
// one does not or is of a kind the walk leaves to the full parse
// (compressed records, forwarding stubs) or the page needs its torn bits
// put back first. Nearly every page of a file passes, so the full parse
// runs only on the few that do not.
bool AllRecordsParseInPlace(ByteSpan raw) {
  if (raw.size() < static_cast<size_t>(kPageSize)) return false;
  return WalkRecordsInPlace(raw, DecodePageHeader(raw, false), [](const WalkedRecord&) {});
}

}  // namespace

// The general walk, for records whose free data offset lies past the page:
// each read is bounded by the page as well as by `limit`.
bool ClassicRecordParsesInPlace(ByteSpan p, int64_t limit, WalkedRecord& read) {
  const RecordStatus status = DecodeRecordStatus(U8At(p, 0));
  const ClassicFixedPart fixed = ReadClassicFixedPart(p);
  if (fixed.length() < 0 || fixed.end + 2 > limit) return false;
  int64_t cursor = 4;
  bool fixedPresent = false;
  if (fixed.holdsData() && fixed.length() <= limit && InBounds(p.size(), 4, fixed.length())) {
    fixedPresent = true;
    cursor = fixed.end;
  }
  const int16_t columns = I16At(p, cursor);
  read.fixedLength = static_cast<int16_t>(fixed.length());
  read.columnCount = columns;
  if (columns < 0 || columns >= kMaxColumnCount) return false;
  if (columns == 0) return cursor <= limit && InBounds(p.size(), 0, cursor) && cursor <= limit;
  cursor += 2;
  bool bitmapPresent = false;
  if (status.hasNullBitmap) {
    const int64_t size = (columns + 7) / 8;
    bitmapPresent = InBounds(p.size(), cursor, size) || static_cast<int64_t>(p.size()) - cursor > 0;
    cursor += size;
  }
  if (status.hasVariableColumns) {
    int variable = columns;
    if (fixedPresent || bitmapPresent) {
      variable = cursor + 2 > limit ? 0 : I16At(p, cursor);
      cursor += 2;
    }
    if (variable > columns) {
      variable = 0;
      cursor = 0;
    }
    if (variable < 0 || variable > columns + 1) return false;
    read.variableCount = static_cast<int16_t>(variable);
    if (variable > 0 && variable < kMaxColumnCount) {
      const int64_t ends = cursor;
      cursor += 2 * variable;
      uint16_t previous = 0;
      for (int k = 0; k < variable; ++k) {
        const int64_t at = ends + 2 * k;
        const uint16_t end = static_cast<uint16_t>((at + 2 <= limit ? U16At(p, at) : 0) & 0x7FFF);
        if (end < previous || end > limit) return false;
        previous = end;
        const int64_t n = end - cursor;
        if (end < cursor || end > limit || end > 8191 || n > 8191 || n == 0 || cursor < 1 || cursor > 8191) continue;
        if (!InBounds(p.size(), cursor, n)) continue;
        cursor = end;
      }
    }
  }
  return cursor > 0 && cursor <= limit && InBounds(p.size(), 0, cursor);
}

std::vector<int> UnparsableRecordSlots(ByteSpan raw) {
  if (AllRecordsParseInPlace(raw)) return {};
  return UnparsableRecordSlotsByFullParse(raw);
}

std::vector<int> UnparsableRecordSlotsByFullParse(ByteSpan raw) {
  std::vector<int> out;
  if (raw.size() < static_cast<size_t>(kPageSize)) return out;
  RecordPage page(std::vector<uint8_t>(raw.begin(), raw.begin() + kPageSize), nullptr);
  const CPage_Header& h = page.header;
  if (h.pageType != kDataPage || !page.slotTable) return out;
  ReadContext state;
  state.showDeleted = true;  // ghost records are records too
  const RecordContext ctx{page, state, kMaxForwardHops};
  const auto& slots = *page.slotTable;
  for (size_t j = 0; j < slots.size(); ++j) {
    const int o = slots[j];
    if (o == 0) continue;
    const int limit = h.freeDataOffset - o;
    if (o < kPageHeaderSize || limit <= 0) {
      out.push_back(static_cast<int>(j));
      continue;
    }
    // A damaged slot may point past the page (its free data offset as well).
    const RecordStatus status = DecodeRecordStatus(U8At(page.page(), o));
    bool fits = true;
    if (!status.compressed && status.kind == kForwardingStub) {
      fits = limit >= kForwardingStubLength && ReadStubTarget(SubSpan(page.page(), o, limit)).has_value();
    } else if (status.compressed || status.kind == kPrimaryRecord || status.kind == kForwardedRecord ||
               status.kind == kGhostDataRecord) {
      auto r = ParseRecord(ctx, o, limit);
      if (r->invalid) {
        fits = false;
      } else if (status.compressed) {
        // The short data must have fitted; the long data region, when there
        // is one, ends where the parse left it.
        fits = (r->fixedLength <= 0 || r->fixed.present) && r->whole.length <= limit;
      } else {
        fits = ClassicRecordFits(*r, limit);
      }
    }
    if (!fits) out.push_back(static_cast<int>(j));
  }
  return out;
}

}  // namespace pagewright
