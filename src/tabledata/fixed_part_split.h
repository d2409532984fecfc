// The split of a table's fixed part into typed columns, from the values
// its records hold (a step of the layout inference, see
// layout_inference.h).
//
// Every candidate column (offset, width, kind) is scored on the sampled
// records in bits per record: what a value of the kind explains of its
// bytes, less what the column's values still need. Integers need the bits
// of the range their values span; datetime the bits of its day range and
// time range, with a bonus when the days lie between 1940 and 2100 and a
// penalty when they do not; float and real the digits of their shortest
// decimal text; decimal a sign byte of 0 or 1 and the bits of its range; a
// version 4 GUID carries 6 fixed bits that random bytes match once in 64;
// char and nchar text costs a few bits per character. Values whose bytes
// are all zero (NULL fixed columns, zeros) cost every kind the same two
// bits. A value the kind cannot hold (ticks past a day, a sign byte of 7)
// costs 24 bits, unless a null bit explains it (the leftover bytes of a
// NULL column). Kinds seldom used (smalldatetime, time, datetimeoffset,
// decimals wider than 9 bytes) cost a few bits per value more.
#ifndef PAGEWRIGHT_TABLEDATA_FIXED_PART_SPLIT_H_
#define PAGEWRIGHT_TABLEDATA_FIXED_PART_SPLIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pagestore/bytes.h"

namespace pagewright {

enum class FieldKind : uint8_t {
  kTinyint,
  kSmallint,
  kInt,
  kEightByteInteger,  // bigint or money, decided on the whole column
  kBits,              // a byte of up to eight bit columns
  kReal,
  kFloat,
  kSmalldatetime,
  kDatetime,
  kDate,
  kTime,
  kDatetime2,
  kDatetimeOffset,
  kDecimal,
  kGuid,
  kChar,
  kNchar,
  kBinary,
};

struct FixedField {
  int32_t offset = 0;  // from the start of the fixed data (leaf offset - 4)
  int32_t width = 0;
  FieldKind kind = FieldKind::kBinary;
  int32_t columns = 1;  // bit columns in a byte of bits; 1 otherwise
  double score = 0;     // bits per record
  double margin = 0;    // over the best other kind of the same bytes
  bool money = false;   // an eight-byte integer column read as money
};

// The fixed parts of the sampled records (each at least `length` bytes).
using FixedParts = std::vector<ByteSpan>;
struct FixedSample {
  FixedParts parts;
  // For each null bit that some record sets: the records (indices into
  // `parts`, ascending) that set it.
  std::vector<std::vector<uint32_t>> nullSets;
};

// The best split of the first `length` bytes into `columns` columns; none
// when no split into that many exists (or the part is too large to split).
std::optional<std::vector<FixedField>> SplitFixedPart(const FixedSample& sample, int32_t length, int32_t columns);

// The best splits for every column count from `fewest` to `most`, by count
// (empty where there is none), with their total scores.
struct FixedSplits {
  std::vector<std::optional<std::vector<FixedField>>> byCount;  // index: count - fewest
  std::vector<double> scores;
  int32_t fewest = 0;
};
FixedSplits SplitFixedPartRange(const FixedSample& sample, int32_t length, int32_t fewest, int32_t most);

// Whether the field's bytes are all zero in a record.
bool FieldIsZero(ByteSpan part, const FixedField& field);

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_FIXED_PART_SPLIT_H_
