// Record tallies: what the headers of a data page's records say, kept from
// the one pass that reads every page of a file, so that counting a table's
// rows afterwards needs no second read of its pages.
//
// A page's tally holds one entry per distinct record header (kind, parse
// verdict, column count, fixed part length, variable value count) with the
// number of records that share it, and the slots the enumeration rejects
// before any record is parsed. That is everything that decides whether a
// record becomes a row of a table of a given shape, and whether the row is
// a deleted one; it is taken the way the row count reads a page itself
// (VisitRecordHeaders), so both give the same numbers. Pages the in-place
// walk leaves to the full build (compressed records, forwarding, torn bits
// to put back) get no tally and are read again.
#ifndef PAGEWRIGHT_RECORDS_RECORD_TALLY_H_
#define PAGEWRIGHT_RECORDS_RECORD_TALLY_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pagestore/bytes.h"
#include "pagestore/pages.h"
#include "records/record.h"
#include "state/read_context.h"

namespace pagewright {

struct RecordTallyEntry {
  int16_t columnCount = 0;
  int16_t fixedLength = 0;
  int16_t variableCount = 0;
  uint8_t status = 0;  // the record's status byte
  uint8_t flags = 0;   // kTallyInvalid, kTallyGhost
  uint32_t count = 0;
};
inline constexpr uint8_t kTallyInvalid = 1;
inline constexpr uint8_t kTallyGhost = 2;

// The record a tally entry stands for, with the fields row selection reads.
CPrimaryRecord TalliedRecord(const RecordTallyEntry& entry);
// The entry's fields but its count, packed: equal for entries whose records
// are alike.
uint64_t TallyEntryKey(const RecordTallyEntry& entry);

// Tallies of the data pages of one file by position, for one setting of
// `showDeleted` (which slots the enumeration gives and which records are
// ghosts depend on it).
class PageTallies {
 public:
  explicit PageTallies(bool showDeleted = false) : showDeleted_(showDeleted) {}
  bool showDeleted() const { return showDeleted_; }

  // Takes the tally of the page at `position` (8192 bytes as they lie in
  // the file); a page that is no data page, or whose records only the full
  // build reads, gets none.
  void Take(uint64_t position, ByteSpan page);

  struct Tally {
    std::span<const RecordTallyEntry> entries;
    uint32_t rejectedSlots = 0;  // slots pointing outside the record area
  };
  // UnparsableRecordSlots(page) of a data page that passed its page checks,
  // taking its tally (when `tally` and no slot is found) from the same walk
  // over its records.
  std::vector<int> CheckAndTake(uint64_t position, ByteSpan page, bool tally);

  // Takes over the tallies of `other` (taken of other positions).
  void Merge(PageTallies&& other);

  // The tally of the page at `position`, or none.
  bool Find(uint64_t position, Tally& out) const;
  size_t pages() const { return tallied_; }

 private:
  struct Slot {
    uint32_t first = 0;  // index of the first entry
    uint16_t entries = 0;
    uint16_t rejected = 0;
  };
  void TakeInPlace(uint64_t position, ByteSpan page, const CPage_Header& header);
  // `n` more records of the page being tallied, by their packed entry
  // fields. A page's records share a handful of headers.
  void Count(uint64_t key, uint32_t n) {
    if (last_ < pageKeys_.size() && pageKeys_[last_].first == key) pageKeys_[last_].second += n;
    else CountAnother(key, n);
  }
  void CountAnother(uint64_t key, uint32_t n);
  // Keeps the tally of the page being tallied.
  void Add(uint64_t position, uint32_t rejected);

  bool showDeleted_;
  std::vector<uint32_t> byPosition_;  // 1 + index into slots_, 0: none
  std::vector<Slot> slots_;
  std::vector<RecordTallyEntry> entries_;
  std::unique_ptr<PrimaryRecordPage> page_;  // the buffer pages are built in
  std::vector<std::pair<uint64_t, uint32_t>> pageKeys_;  // the page being tallied
  size_t last_ = 0;  // the entry the last record counted in
  size_t tallied_ = 0;
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_RECORDS_RECORD_TALLY_H_
