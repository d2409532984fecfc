// Whether the records of a data page parse: every slot of a data page must
// hold a record whose parts (fixed part, column count, null bitmap, variable
// values; or the column descriptors and data regions of the compressed
// layout; or the 9 bytes of a forwarding stub) end inside the page's used
// space, below its free data offset.
#ifndef PAGEWRIGHT_RECORDS_RECORD_CHECK_H_
#define PAGEWRIGHT_RECORDS_RECORD_CHECK_H_

#include <cstdint>
#include <vector>

#include "pagestore/bytes.h"

namespace pagewright {

// A record the in-place walk met (a slot not 0): its offset and status byte,
// and for the kinds it walks (primary, forwarded, ghost data) what it read:
// the fixed part's length, the column count and the variable value count
// (0 without variable columns).
struct WalkedRecord {
  uint16_t offset = 0;
  uint8_t status = 0;
  bool walked = false;
  int16_t fixedLength = 0;
  int16_t columnCount = 0;
  int16_t variableCount = 0;
  // Its status, fixed part and column count are those of the record
  // visited just before (the walk then checked the rest only).
  bool repeatsPrevious = false;
};

// The slots of the data page `page` (raw bytes; torn bits are put back
// first) whose record does not parse. Pages of other types give none.
std::vector<int> UnparsableRecordSlots(ByteSpan page);

// The same found by building every record as the readers do: slower (each
// record is parsed into its own copy), and the reference the in-place walk
// of UnparsableRecordSlots must agree with.
std::vector<int> UnparsableRecordSlotsByFullParse(ByteSpan page);

}  // namespace pagewright

#endif  // PAGEWRIGHT_RECORDS_RECORD_CHECK_H_
