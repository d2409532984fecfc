#include "tabledata/layout_inference.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "catalog/table_layouts.h"
#include "records/value_format.h"
#include "tabledata/fixed_part_split.h"

namespace pagewright {

bool SampledRecord::NullBit(int32_t position) const {
  if (position < 1) return false;
  const size_t k = static_cast<size_t>(position - 1);
  return k / 8 < nullBitmap.size() && ((nullBitmap[k / 8] >> (k % 8)) & 1) != 0;
}

std::optional<SampledRecord> SampleOf(const CPrimaryRecord& r) {
  if (r.invalid || r.status.compressed) return std::nullopt;
  const int32_t kind = r.status.kind;
  if (kind != kPrimaryRecord && kind != kForwardedRecord && kind != kGhostDataRecord) return std::nullopt;
  if (r.columnCount < 1 || r.fixedLength < 0) return std::nullopt;
  SampledRecord s;
  ByteSpan fixed = r.FixedData();
  s.fixed.assign(fixed.begin(), fixed.end());
  s.columnCount = r.columnCount;
  ByteSpan bitmap = r.NullBitmap();
  s.nullBitmap.assign(bitmap.begin(), bitmap.end());
  // A forwarded record's last value is the address of its stub, and a sparse
  // vector is no column of its own: neither is a value of the table's.
  size_t count = r.values.size();
  if (kind == kForwardedRecord && count > 0) --count;
  for (size_t i = 0; i < count; ++i) {
    const ValueItem& item = r.values[i];
    SampledRecord::Value v;
    if (item.range.present) {
      ByteSpan b = r.Bytes(item);
      v.bytes.assign(b.begin(), b.end());
    }
    v.complex = item.complex;
    s.values.push_back(std::move(v));
  }
  return s;
}

namespace {

constexpr int32_t kMaxOrderColumns = 1024;
constexpr size_t kSplitSample = 500;
constexpr size_t kOrderSample = 500;
constexpr size_t kProbedValues = 24;
constexpr size_t kClassifiedValues = 400;
constexpr double kPinned = 2.0;      // evidence that places a column at a bit's position
constexpr double kConflict = -1000;  // a bit that cannot be that column's
constexpr double kOrderPrior = 0.001;

// Records taken evenly from the whole list, at most `limit` of them.
template <typename T>
std::vector<const T*> Spread(const std::vector<const T*>& all, size_t limit) {
  if (all.size() <= limit) return all;
  std::vector<const T*> out;
  out.reserve(limit);
  for (size_t i = 0; i < limit; ++i) out.push_back(all[i * all.size() / limit]);
  return out;
}

// ---- variable-length values ---------------------------------------------

bool PrintableEightBit(uint8_t b) {
  if (b == '\t' || b == '\n' || b == '\r') return true;
  if (b < 0x20 || b == 0x7F) return false;
  return b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
}

bool CommonCharacter(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' ||
         c == ',' || c == '-' || c == '\'' || c == '/' || c == '@' || c == ':' || c == '(' || c == ')';
}

// How natural a value reads as 8-bit text (share of letters, digits,
// spaces and common punctuation); negative when it cannot be text.
double EightBitText(ByteSpan b) {
  size_t common = 0;
  for (uint8_t c : b) {
    if (!PrintableEightBit(c)) return -1;
    if (CommonCharacter(c) || c >= 0xC0) ++common;
  }
  return b.empty() ? 1.0 : static_cast<double>(common) / static_cast<double>(b.size());
}

bool LetterOfScript(uint32_t u) {
  return (u >= 0x370 && u < 0x530) ||    // Greek, Cyrillic
         (u >= 0x590 && u < 0x700) ||    // Hebrew, Arabic
         (u >= 0xE00 && u < 0xE80) ||    // Thai
         (u >= 0x3040 && u < 0x3100) ||  // kana
         (u >= 0x4E00 && u < 0xA000) ||  // CJK ideographs
         (u >= 0xAC00 && u < 0xD7A4);    // Hangul
}

// The same for UTF-16 text; surrogate pairs count as letters.
double WideText(ByteSpan b) {
  if (b.size() % 2 != 0) return -1;
  size_t common = 0, units = b.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = U16At(b, static_cast<int64_t>(2 * i));
    if (u >= 0xD800 && u < 0xDC00) {
      const uint16_t low = i + 1 < units ? U16At(b, static_cast<int64_t>(2 * i + 2)) : 0;
      if (low < 0xDC00 || low >= 0xE000) return -1;
      common += 2;
      ++i;
      continue;
    }
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || (u >= 0x7F && u < 0xA0) || (u >= 0xDC00 && u < 0xF900) ||
        u == 0xFFFE || u == 0xFFFF)
      return -1;
    if (CommonCharacter(u) || (u >= 0xC0 && u < 0x250) || LetterOfScript(u)) ++common;
  }
  return units == 0 ? 1.0 : static_cast<double>(common) / static_cast<double>(units);
}

bool BinaryXml(ByteSpan b) { return b.size() >= 2 && b[0] == 0xDF && b[1] == 0xFF; }

enum class ValueClass { kWide, kEightBit, kBinary, kXml };

// The class most of the values fit: UTF-16 text, 8-bit text, binary XML or
// bytes. Text only when every value reads as text.
ValueClass ClassOf(const std::vector<ByteSpan>& values) {
  if (values.empty()) return ValueClass::kWide;
  size_t xml = 0;
  bool eightBit = true, wide = true;
  double eightBitScore = 0, wideScore = 0;
  for (const auto& v : values) {
    if (BinaryXml(v)) ++xml;
    const double e = EightBitText(v), w = WideText(v);
    if (e < 0) eightBit = false;
    if (w < 0) wide = false;
    eightBitScore += std::max(e, 0.0);
    wideScore += std::max(w, 0.0);
  }
  if (xml == values.size()) return ValueClass::kXml;
  if (eightBit && (!wide || eightBitScore >= wideScore)) return ValueClass::kEightBit;
  if (wide) return ValueClass::kWide;
  return ValueClass::kBinary;
}

// A 16-byte text pointer of text, ntext and image, as a record holds it.
bool IsTextPointer(const SampledRecord::Value& v) { return v.complex && v.bytes.size() == 16; }

struct VariableColumn {
  int32_t systemTypeId = 231;
  int32_t maxLength = 8000;  // bytes; -1 for the max types
};

VariableColumn TypeOfVariable(const std::vector<const SampledRecord*>& records, size_t j,
                              const LargeValueProbe& probe) {
  std::vector<ByteSpan> values;
  std::vector<std::vector<uint8_t>> fetched;  // the values behind pointers
  fetched.reserve(kProbedValues);
  size_t pointers = 0, textPointers = 0, probed = 0, longest = 0;
  for (const SampledRecord* r : records) {
    if (j >= r->values.size() || values.size() >= kClassifiedValues) continue;
    const SampledRecord::Value& v = r->values[j];
    if (v.bytes.empty()) continue;
    if (!v.complex) {
      longest = std::max(longest, v.bytes.size());
      values.emplace_back(v.bytes);
      continue;
    }
    ++pointers;
    if (IsTextPointer(v)) ++textPointers;
    if (probe && probed < kProbedValues) {
      ++probed;
      if (auto bytes = probe(v.bytes); bytes && !bytes->empty()) {
        fetched.push_back(std::move(*bytes));
        values.emplace_back(fetched.back());
      }
    }
  }
  const ValueClass cls = ClassOf(values);
  VariableColumn out;
  if (pointers > 0 && textPointers == pointers) {
    out.maxLength = 16;
    out.systemTypeId = cls == ValueClass::kWide ? 99 : cls == ValueClass::kEightBit ? 35 : 34;
    return out;
  }
  const bool max = pointers > 0 || longest > 8000;
  out.maxLength = max ? -1 : 8000;
  switch (cls) {
    case ValueClass::kWide: out.systemTypeId = 231; break;
    case ValueClass::kEightBit: out.systemTypeId = 167; break;
    case ValueClass::kXml: out.systemTypeId = 241, out.maxLength = -1; break;
    case ValueClass::kBinary: out.systemTypeId = 165; break;
  }
  return out;
}

// ---- fixed-length columns -------------------------------------------------

// One fixed-length column of the split: its field and, for a bit column,
// its bit within the field's byte.
struct FixedColumn {
  FixedField field;
  int32_t bit = -1;
};

std::vector<FixedColumn> ColumnsOf(const std::vector<FixedField>& fields) {
  std::vector<FixedColumn> out;
  for (const FixedField& f : fields) {
    if (f.kind == FieldKind::kBits) {
      for (int32_t b = 0; b < f.columns; ++b) out.push_back({f, b});
    } else {
      out.push_back({f, -1});
    }
  }
  return out;
}

bool ColumnIsZero(const SampledRecord& r, const FixedColumn& c) {
  if (c.bit >= 0) return ((U8At(r.fixed, c.field.offset) >> c.bit) & 1) == 0;
  return FieldIsZero(r.fixed, c.field);
}

// Key-like columns open a table: integers, bits and short codes.
bool KeyLike(const FixedColumn& c) {
  switch (c.field.kind) {
    case FieldKind::kTinyint: case FieldKind::kSmallint: case FieldKind::kInt: case FieldKind::kBits:
      return true;
    case FieldKind::kEightByteInteger: return !c.field.money;
    case FieldKind::kChar: case FieldKind::kNchar: return c.field.width <= 20;
    default: return false;
  }
}

// Columns that close a table: the dates and GUIDs of its rows' history
// (ModifiedDate, rowguid) and long descriptions.
bool Trailing(const FixedColumn& c) {
  switch (c.field.kind) {
    case FieldKind::kDatetime: case FieldKind::kSmalldatetime: case FieldKind::kDate: case FieldKind::kTime:
    case FieldKind::kDatetime2: case FieldKind::kDatetimeOffset: case FieldKind::kGuid:
      return true;
    case FieldKind::kChar: case FieldKind::kNchar: return c.field.width > 20;
    default: return false;
  }
}

StoredType StoredTypeOf(const FixedField& f) {
  StoredType t;
  t.maxLength = f.width;
  switch (f.kind) {
    case FieldKind::kTinyint: t.systemTypeId = 48; break;
    case FieldKind::kSmallint: t.systemTypeId = 52; break;
    case FieldKind::kInt: t.systemTypeId = 56; break;
    case FieldKind::kEightByteInteger: t.systemTypeId = f.money ? 60 : 127; break;
    case FieldKind::kBits: t.systemTypeId = 104, t.maxLength = 1; break;
    case FieldKind::kReal: t.systemTypeId = 59; break;
    case FieldKind::kFloat: t.systemTypeId = 62; break;
    case FieldKind::kSmalldatetime: t.systemTypeId = 58; break;
    case FieldKind::kDatetime: t.systemTypeId = 61; break;
    case FieldKind::kDate: t.systemTypeId = 40; break;
    case FieldKind::kTime: t.systemTypeId = 41, t.scale = 7; break;
    case FieldKind::kDatetime2: t.systemTypeId = 42, t.scale = f.width == 6 ? 2 : f.width == 7 ? 4 : 7; break;
    case FieldKind::kDatetimeOffset: t.systemTypeId = 43, t.scale = 7; break;
    case FieldKind::kDecimal:
      // The scale is not in the bytes: two decimals is the usual one.
      t.systemTypeId = 106;
      t.precision = f.width == 5 ? 9 : f.width == 9 ? 18 : f.width == 13 ? 28 : 38;
      t.scale = 2;
      break;
    case FieldKind::kGuid: t.systemTypeId = 36; break;
    case FieldKind::kChar: t.systemTypeId = 175; break;
    case FieldKind::kNchar: t.systemTypeId = 239; break;
    case FieldKind::kBinary: t.systemTypeId = 173; break;
  }
  return t;
}

// ---- column order -----------------------------------------------------------

// Which of the table's columns stands at each position: true for a fixed
// column. Evidence from the null bitmap decides where it can; where it
// cannot, `prior` does: 0 the usual order (key-like columns that open the
// fixed part first, the dates, GUIDs and long texts that close it after the
// variable columns, the others next to the fixed column before them), 1
// every fixed column as early as it can be, 2 as late.
struct OrderEvidence {
  std::vector<std::vector<double>> variable;  // [position - 1][variable column]
  std::vector<std::vector<double>> fixed;     // [position - 1][fixed column]
};

double Jaccard(size_t both, size_t either) { return either == 0 ? 0.0 : static_cast<double>(both) / either; }

OrderEvidence EvidenceOf(const std::vector<const SampledRecord*>& records, int32_t n,
                         const std::vector<FixedColumn>& fixed, int32_t variables) {
  OrderEvidence e;
  e.variable.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(variables), 0.0));
  e.fixed.assign(static_cast<size_t>(n), std::vector<double>(fixed.size(), 0.0));
  auto empty = [](const SampledRecord& r, size_t j) { return j >= r.values.size() || r.values[j].bytes.empty(); };
  for (int32_t p = 1; p <= n; ++p) {
    std::vector<const SampledRecord*> set;
    for (const SampledRecord* r : records)
      if (r->NullBit(p)) set.push_back(r);
    if (set.empty()) continue;
    for (size_t j = 0; j < static_cast<size_t>(variables); ++j) {
      size_t both = 0, either = 0;
      for (const SampledRecord* r : records) {
        const bool b = r->NullBit(p), v = empty(*r, j);
        both += b && v ? 1 : 0;
        either += b || v ? 1 : 0;
      }
      e.variable[static_cast<size_t>(p - 1)][j] = both == set.size() ? kPinned + 2.0 * Jaccard(both, either) : kConflict;
    }
    for (size_t i = 0; i < fixed.size(); ++i) {
      // A NULL fixed column mostly keeps zero bytes, but an update that
      // made it NULL leaves the old value: the bit's records must be zero
      // there far more often than the others.
      size_t setZero = 0, clear = 0, clearZero = 0;
      for (const SampledRecord* r : records) {
        const bool z = ColumnIsZero(*r, fixed[i]);
        if (r->NullBit(p)) {
          setZero += z ? 1 : 0;
        } else {
          ++clear;
          clearZero += z ? 1 : 0;
        }
      }
      const double zeroWhenSet = static_cast<double>(setZero) / static_cast<double>(set.size());
      const double zeroOtherwise = clear == 0 ? 0.0 : static_cast<double>(clearZero) / static_cast<double>(clear);
      // Bytes that are not zero say nothing: a NULL column may keep them.
      e.fixed[static_cast<size_t>(p - 1)][i] = zeroWhenSet >= 0.5 && zeroWhenSet > zeroOtherwise + 0.3
                                                   ? kPinned + 2.0 * (zeroWhenSet - zeroOtherwise)
                                                   : 0.0;
    }
  }
  return e;
}

std::vector<bool> OrderColumns(const OrderEvidence& e, int32_t n, const std::vector<FixedColumn>& fixed,
                               int32_t variables, int prior) {
  const int32_t c = static_cast<int32_t>(fixed.size());
  enum Side : uint8_t { kEarly, kLate, kNext };
  std::vector<Side> side(fixed.size(), kNext);
  // Key-like columns that open the fixed part come first; the dates and
  // GUIDs that close it (the rows' history: rowguid, ModifiedDate) come last;
  // the others stay next to the fixed column before them.
  size_t opening = 0, closing = fixed.size();
  // GUIDs that open the fixed part are keys too (rowguid columns follow
  // the key).
  while (opening < fixed.size() &&
         (KeyLike(fixed[opening]) ||
          (fixed[opening].field.kind == FieldKind::kGuid &&
           std::all_of(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(opening),
                       [](const FixedColumn& f) { return f.field.kind == FieldKind::kGuid; }))))
    ++opening;
  while (closing > opening && Trailing(fixed[closing - 1])) --closing;
  for (size_t i = 0; i < fixed.size(); ++i) {
    side[i] = prior == 1 ? kEarly : prior == 2 ? kLate : i < opening ? kEarly : i >= closing ? kLate : kNext;
    if (i == 0 && side[i] == kNext) side[i] = Trailing(fixed[i]) ? kLate : kEarly;
  }
  // best[p][k][f]: positions 1..p filled, k of them variable, position p
  // fixed (f = 1) or not.
  constexpr double kNone = -1e300;
  const size_t width = static_cast<size_t>(variables) + 1;
  auto at = [&](int32_t p, int32_t k, int f) { return (static_cast<size_t>(p) * width + static_cast<size_t>(k)) * 2 + static_cast<size_t>(f); };
  std::vector<double> best((static_cast<size_t>(n) + 1) * width * 2, kNone);
  std::vector<uint8_t> from(best.size(), 0);  // the f of the state before
  best[at(0, 0, 1)] = 0;
  for (int32_t p = 0; p < n; ++p) {
    for (int32_t k = 0; k <= std::min(p, variables); ++k) {
      for (int f = 0; f < 2; ++f) {
        const double here = best[at(p, k, f)];
        if (here == kNone) continue;
        if (k < variables) {  // position p + 1 is variable column k
          const double s = here + e.variable[static_cast<size_t>(p)][static_cast<size_t>(k)];
          if (s > best[at(p + 1, k + 1, 0)]) best[at(p + 1, k + 1, 0)] = s, from[at(p + 1, k + 1, 0)] = static_cast<uint8_t>(f);
        }
        const int32_t i = p - k;
        if (i < c) {  // position p + 1 is fixed column i
          const Side sd = side[static_cast<size_t>(i)];
          const double cost = kOrderPrior * (sd == kEarly ? k : sd == kLate ? variables - k : f == 0 ? 1 : 0);
          const double s = here + e.fixed[static_cast<size_t>(p)][static_cast<size_t>(i)] - cost;
          if (s > best[at(p + 1, k, 1)]) best[at(p + 1, k, 1)] = s, from[at(p + 1, k, 1)] = static_cast<uint8_t>(f);
        }
      }
    }
  }
  std::vector<bool> order(static_cast<size_t>(n), false);
  int f = best[at(n, variables, 1)] >= best[at(n, variables, 0)] ? 1 : 0;
  for (int32_t p = n, k = variables; p > 0; --p) {
    order[static_cast<size_t>(p - 1)] = f == 1;
    const int before = from[at(p, k, f)];
    if (f == 0) --k;
    f = before;
  }
  return order;
}

// ---- the records' common shape ---------------------------------------------

struct CommonShape {
  int32_t columns = 0;      // N
  int32_t fixedLength = 0;  // F - 4
  std::vector<const SampledRecord*> records;  // those of that shape
};

std::optional<CommonShape> CommonShapeOf(const std::vector<SampledRecord>& all, size_t limit) {
  std::map<std::pair<int32_t, int32_t>, size_t> counts;
  for (const SampledRecord& r : all)
    if (r.columnCount >= 1 && r.columnCount <= kMaxOrderColumns) ++counts[{r.columnCount, static_cast<int32_t>(r.fixed.size())}];
  if (counts.empty()) return std::nullopt;
  // The widest shape held by a fair share of the records: records written
  // before columns were added have fewer, damaged ones any.
  size_t most = 0;
  for (const auto& [shape, count] : counts) most = std::max(most, count);
  CommonShape out;
  for (const auto& [shape, count] : counts) {
    if (count * 5 < most || count < std::min<size_t>(2, most)) continue;
    if (shape.first > out.columns || (shape.first == out.columns && count > 0)) {
      out.columns = shape.first;
      out.fixedLength = shape.second;
    }
  }
  std::vector<const SampledRecord*> matching;
  for (const SampledRecord& r : all)
    if (r.columnCount == out.columns && static_cast<int32_t>(r.fixed.size()) == out.fixedLength) matching.push_back(&r);
  out.records = Spread(matching, limit);
  return out;
}

ColumnDescriptor FixedDescriptor(const FixedColumn& c, const InferenceSettings& settings) {
  const StoredType t = StoredTypeOf(c.field);
  ColumnDescriptor cd = UnnamedColumn(0, t);
  cd.leafOffset = static_cast<int16_t>(4 + c.field.offset);
  if (c.bit >= 0) cd.bitPosition = static_cast<int16_t>(c.bit);
  if (t.systemTypeId == 175 || t.systemTypeId == 239) cd.collationId = settings.collationId;
  return cd;
}

ColumnDescriptor VariableDescriptor(const VariableColumn& v, size_t j, const InferenceSettings& settings) {
  StoredType t;
  t.systemTypeId = v.systemTypeId;
  t.maxLength = v.maxLength;
  ColumnDescriptor cd = UnnamedColumn(0, t);
  cd.leafOffset = static_cast<int16_t>(-1 - static_cast<int32_t>(j));
  if (v.systemTypeId == 231 || v.systemTypeId == 167 || v.systemTypeId == 99 || v.systemTypeId == 35)
    cd.collationId = settings.collationId;
  return cd;
}

}  // namespace

std::optional<TableLayout> InferLayout(const std::vector<SampledRecord>& all, const InferenceSettings& settings,
                                       const LargeValueProbe& probe) {
  std::optional<CommonShape> shape = CommonShapeOf(all, settings.maxRecords);
  if (!shape || shape->records.empty()) return std::nullopt;
  const int32_t n = shape->columns;
  const std::vector<const SampledRecord*>& records = shape->records;

  // Variable columns: at least as many as any record holds values for.
  int32_t seen = 0;
  for (const SampledRecord* r : records) seen = std::max(seen, static_cast<int32_t>(r->values.size()));
  seen = std::min(seen, n);
  // Columns NULL in every record may be trailing variable columns no record
  // has an offset entry for, or fixed columns of zero bytes: the split
  // decides.
  int32_t alwaysNull = 0;
  for (int32_t p = 1; p <= n; ++p)
    if (std::all_of(records.begin(), records.end(), [&](const SampledRecord* r) { return r->NullBit(p); })) ++alwaysNull;

  const std::vector<const SampledRecord*> splitSample = Spread(records, kSplitSample);
  FixedSample parts;
  for (const SampledRecord* r : splitSample) parts.parts.push_back(r->fixed);
  for (int32_t p = 1; p <= n; ++p) {
    std::vector<uint32_t> set;
    for (size_t i = 0; i < splitSample.size(); ++i)
      if (splitSample[i]->NullBit(p)) set.push_back(static_cast<uint32_t>(i));
    if (!set.empty()) parts.nullSets.push_back(std::move(set));
  }
  const int32_t most = n - seen, fewest = std::max(0, most - alwaysNull);
  FixedSplits splits = SplitFixedPartRange(parts, shape->fixedLength, fewest, most);
  int32_t chosen = -1;
  for (size_t k = 0; k < splits.byCount.size(); ++k)
    if (splits.byCount[k] && (chosen < 0 || splits.scores[k] > splits.scores[static_cast<size_t>(chosen)]))
      chosen = static_cast<int32_t>(k);
  std::vector<FixedField> fields;
  if (chosen >= 0) {
    fields = *splits.byCount[static_cast<size_t>(chosen)];
  } else if (shape->fixedLength > 0 && most >= 1) {
    // No split into a fitting column count (or a part too large to split):
    // the fixed part as one binary column.
    fields.push_back(FixedField{0, shape->fixedLength, FieldKind::kBinary, 1, 0, 0, false});
  } else if (shape->fixedLength > 0) {
    return std::nullopt;
  }
  const std::vector<FixedColumn> fixed = ColumnsOf(fields);
  const int32_t c = static_cast<int32_t>(fixed.size());
  if (c > n) return std::nullopt;
  const int32_t variables = n - c;

  const std::vector<const SampledRecord*> orderSample = Spread(records, kOrderSample);
  const OrderEvidence evidence = EvidenceOf(orderSample, n, fixed, variables);
  const std::vector<bool> order = OrderColumns(evidence, n, fixed, variables, 0);
  const std::vector<bool> early = OrderColumns(evidence, n, fixed, variables, 1);
  const std::vector<bool> late = OrderColumns(evidence, n, fixed, variables, 2);
  int32_t unplaced = 0;
  for (int32_t p = 0; p < n; ++p)
    if (early[static_cast<size_t>(p)] != late[static_cast<size_t>(p)]) ++unplaced;

  TableLayout layout;
  layout.source = LayoutSource::kInferred;
  layout.rowset = true;
  layout.shape.known = true;
  layout.shape.physicalColumns = n;
  size_t nextFixed = 0, nextVariable = 0;
  double typeSureness = 0;
  int32_t binary = 0;
  for (int32_t p = 1; p <= n; ++p) {
    ColumnDescriptor cd;
    RecordShape::Column sc;
    sc.position = p;
    if (order[static_cast<size_t>(p - 1)]) {
      const FixedColumn& f = fixed[nextFixed++];
      cd = FixedDescriptor(f, settings);
      sc.fixedEnd = 4 + f.field.offset + (f.bit >= 0 ? 1 : f.field.width);
      typeSureness += std::min(1.0, std::max(0.0, f.field.margin) / 8.0);
      binary += f.field.kind == FieldKind::kBinary ? 1 : 0;
    } else {
      const size_t j = nextVariable++;
      cd = VariableDescriptor(TypeOfVariable(records, j, probe), j, settings);
      sc.variable = true;
      typeSureness += 1.0;
    }
    cd.name = "column_" + std::to_string(p);
    cd.columnId = p;
    cd.physicalColumnId = p;
    cd.nullBit = p;
    cd.nullable = 1;
    cd.hasLayout = 1;
    layout.columns.push_back(std::move(cd));
    layout.shape.columns.push_back(sc);
  }
  const double placed = 1.0 - 0.5 * static_cast<double>(unplaced) / std::max(1, n);
  layout.confidence = std::clamp(0.95 * placed * (0.5 + 0.5 * typeSureness / std::max(1, n)) *
                                     (binary > 0 ? 0.5 : 1.0),
                                 0.0, 1.0);
  layout.detail = "inferred from " + std::to_string(all.size()) + " records";
  if (unplaced > 0)
    layout.detail += "; " + std::to_string(unplaced) + " of " + std::to_string(n) + " columns placed by the usual order";
  if (binary > 0) layout.detail += "; " + std::to_string(binary) + " fixed columns kept as bytes";
  return layout;
}

}  // namespace pagewright
