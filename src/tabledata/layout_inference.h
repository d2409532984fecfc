// A table's layout inferred from its records alone, for allocation units
// whose catalog rows are lost.
//
// What a classic record says about its table without any catalog:
//   - its column count N (every record of a rowset carries the number of
//     physical columns it was written with) and the end of its fixed part F;
//   - the null bitmap: bit p set means the column at position p (the
//     column's rank among the rowset's physical columns, which is its
//     order in the table) is NULL in this record;
//   - the variable-length values in column order, each marked complex when
//     it is an off-row pointer (a 16-byte text pointer of text, ntext and
//     image, or the in-row root of a max type or a row-overflow value).
// What it does not say: where one fixed-length column ends and the next
// begins, their types, and how fixed and variable columns interleave.
//
// The inference, on a sample of the unit's records:
//   1. N and F are the values most records share; the fixed part then holds
//      N - V columns, V being the variable columns (at least the most any
//      record holds; trailing NULL and empty values take no offset entry).
//   2. The fixed part is split into exactly that many columns by dynamic
//      programming over byte offsets: each candidate column (an offset, a
//      width and a type: integers, bit groups, date and time types, money,
//      decimal, float, real, uniqueidentifier, char and nchar) is scored
//      on the values of every sampled record, in bits of structure the type
//      explains (an int whose values span a small range, a datetime whose
//      days lie in this century and whose ticks are a time of day, a float
//      whose shortest decimal text is short, a GUID of version 4), and the
//      split with the highest total wins.
//   3. Variable columns are nvarchar, varchar (the database's code page) or
//      varbinary by what their values hold; off-row pointers are followed
//      and the values behind them decide between ntext, text and image (or
//      nvarchar(max), varchar(max), varbinary(max) and xml).
//   4. The order of fixed and variable columns comes from the null bitmap:
//      a bit that is set only where one variable value is empty (or one
//      fixed column's bytes are zero) pins that column to the bit's
//      position. Where nothing pins them, key-like fixed columns (integers,
//      bits, short codes) come first and the others after the variable
//      columns: the order tables are most often created in.
// The layout says how sure it is (its confidence, lowered by columns whose
// type had a close rival and by columns whose place nothing pinned), and
// every row read with it is marked "layout inferred".
//
// Bounded in time and memory: the sample is capped, the split is computed
// for fixed parts and column counts up to fixed limits (larger ones are
// left as one binary column), and random bytes never fail it.
#ifndef PAGEWRIGHT_TABLEDATA_LAYOUT_INFERENCE_H_
#define PAGEWRIGHT_TABLEDATA_LAYOUT_INFERENCE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/table_layout.h"

namespace pagewright {

// One classic record as the inference keeps it (a copy, so that samples
// outlive their pages).
struct SampledRecord {
  std::vector<uint8_t> fixed;       // the fixed data (record bytes 4 to F)
  int32_t columnCount = 0;          // N as the record stores it
  std::vector<uint8_t> nullBitmap;  // empty when the record has none
  struct Value {
    std::vector<uint8_t> bytes;
    bool complex = false;  // an off-row pointer or in-row root
  };
  std::vector<Value> values;  // variable-length values in column order

  // Whether the null bit of position `position` (1-based) is set.
  bool NullBit(int32_t position) const;
};

// The sample of a parsed record; none for records the inference cannot
// use: compressed ones, forwarding stubs, index records and records that
// did not parse.
std::optional<SampledRecord> SampleOf(const CPrimaryRecord& record);

// The bytes of the large value an off-row pointer (a text pointer, an
// in-row root or a row-overflow pointer) leads to, at most a few hundred
// KiB of them; none when they cannot be read.
using LargeValueProbe = std::function<std::optional<std::vector<uint8_t>>(ByteSpan pointer)>;

struct InferenceSettings {
  int32_t collationId = 0;  // given to char and varchar columns
  int32_t codePage = 1252;  // in which their bytes are judged
  size_t maxRecords = 4000;  // records looked at, at most
};

// The inferred layout of the sampled records: source kInferred, columns
// named column_1, column_2 ... in table order, the record shape, a
// confidence and a detail text ("inferred from 412 records; 2 of 9 columns
// placed by default order"). None when no shape is common to the records.
std::optional<TableLayout> InferLayout(const std::vector<SampledRecord>& records, const InferenceSettings& settings,
                                       const LargeValueProbe& probe = {});

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_LAYOUT_INFERENCE_H_
