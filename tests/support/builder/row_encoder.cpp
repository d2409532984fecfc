/*
 * Turns column definitions and values into classic data records. PlaceColumns decides each
 * column's leaf offset and null bit, FixedPartEnd derives the fixed part's end from that
 * placement, and EncodeRow fills the fixed part to match, then appends the column count, null
 * bitmap, variable-column offsets and variable data. The Column helpers fill ColumnSpec, and the
 * Value helpers produce the stored bytes, little-endian for numbers, which EncodeRow copies as
 * they are.
 */
#include "support/builder/row_encoder.h"

#include <algorithm>
#include <cstring>

namespace pagewright::build {

std::string SqlTypeName(uint8_t t) {
  switch (t) {
    case kSqlImage: return "image";
    case kSqlText: return "text";
    case kSqlUniqueidentifier: return "uniqueidentifier";
    case kSqlDate: return "date";
    case kSqlTime: return "time";
    case kSqlDatetime2: return "datetime2";
    case kSqlDatetimeoffset: return "datetimeoffset";
    case kSqlTinyint: return "tinyint";
    case kSqlSmallint: return "smallint";
    case kSqlInt: return "int";
    case kSqlSmalldatetime: return "smalldatetime";
    case kSqlReal: return "real";
    case kSqlMoney: return "money";
    case kSqlDatetime: return "datetime";
    case kSqlFloat: return "float";
    case kSqlSqlVariant: return "sql_variant";
    case kSqlNtext: return "ntext";
    case kSqlBit: return "bit";
    case kSqlDecimal: return "decimal";
    case kSqlNumeric: return "numeric";
    case kSqlSmallmoney: return "smallmoney";
    case kSqlBigint: return "bigint";
    case kSqlVarbinary: return "varbinary";
    case kSqlVarchar: return "varchar";
    case kSqlBinary: return "binary";
    case kSqlChar: return "char";
    case kSqlTimestamp: return "timestamp";
    case kSqlNvarchar: return "nvarchar";
    case kSqlNchar: return "nchar";
    case kSqlXml: return "xml";
    // Types not listed get a placeholder name, "type0" for 0.
    default: return "type" + std::to_string(t);
  }
}

namespace {
ColumnSpec Spec(const std::string& name, uint8_t type, int16_t length, bool nullable, uint8_t precision = 0,
                uint8_t scale = 0) {
  ColumnSpec c;
  c.name = name;
  c.type = type;
  c.maxLength = length;
  c.nullable = nullable;
  c.precision = precision;
  c.scale = scale;
  return c;
}
}  // namespace

ColumnSpec TypedColumn(const std::string& n, uint8_t type, int16_t maxLength, bool nullable) {
  return Spec(n, type, maxLength, nullable);
}
ColumnSpec IntColumn(const std::string& n, bool nullable) { return Spec(n, kSqlInt, 4, nullable, 10); }
ColumnSpec BigintColumn(const std::string& n, bool nullable) { return Spec(n, kSqlBigint, 8, nullable, 19); }
ColumnSpec BitColumn(const std::string& n, bool nullable) { return Spec(n, kSqlBit, 1, nullable, 1); }
ColumnSpec VarcharColumn(const std::string& n, int16_t length, bool nullable) {
  return Spec(n, kSqlVarchar, length, nullable);
}
ColumnSpec NvarcharColumn(const std::string& n, int16_t characters, bool nullable) {
  // The length is kept in bytes, two per UTF-16 unit, so 50 characters give 100; a negative count
  // stays -1, the max marker.
  return Spec(n, kSqlNvarchar, characters < 0 ? -1 : static_cast<int16_t>(2 * characters), nullable);
}
ColumnSpec NcharColumn(const std::string& n, int16_t characters, bool nullable) {
  return Spec(n, kSqlNchar, static_cast<int16_t>(2 * characters), nullable);
}
ColumnSpec CharColumn(const std::string& n, int16_t length, bool nullable) { return Spec(n, kSqlChar, length, nullable); }
ColumnSpec DecimalColumn(const std::string& n, uint8_t precision, uint8_t scale, bool nullable) {
  // A sign byte plus 4, 8, 12 or 16 magnitude bytes, chosen by precision: precision 10 gives 9.
  int16_t length = precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
  return Spec(n, kSqlDecimal, length, nullable, precision, scale);
}
ColumnSpec MoneyColumn(const std::string& n, bool nullable) { return Spec(n, kSqlMoney, 8, nullable, 19, 4); }
ColumnSpec DatetimeColumn(const std::string& n, bool nullable) { return Spec(n, kSqlDatetime, 8, nullable, 23, 3); }
ColumnSpec DateColumn(const std::string& n, bool nullable) { return Spec(n, kSqlDate, 3, nullable, 10); }
ColumnSpec FloatColumn(const std::string& n, bool nullable) { return Spec(n, kSqlFloat, 8, nullable, 53); }
ColumnSpec GuidColumn(const std::string& n, bool nullable) { return Spec(n, kSqlUniqueidentifier, 16, nullable); }
ColumnSpec VarbinaryColumn(const std::string& n, int16_t length, bool nullable) {
  return Spec(n, kSqlVarbinary, length, nullable);
}

bool IsVariableType(const ColumnSpec& c) {
  switch (c.type) {
    case kSqlVarchar:
    case kSqlNvarchar:
    case kSqlVarbinary:
    case kSqlText:
    case kSqlNtext:
    case kSqlImage:
    case kSqlSqlVariant:
    case kSqlXml: return true;
    default: return false;
  }
}

int FixedWidth(const ColumnSpec& c) {
  // Bit columns report 0 because PlaceColumns packs them into shared bytes; FixedPartEnd counts
  // their byte as 1.
  if (IsVariableType(c) || c.type == kSqlBit) return 0;
  return c.maxLength;
}

Value Null() { return Value{true, {}, false}; }
Value ComplexValue(const Bytes& pointer) { return Value{false, pointer, true}; }
Value IntValue(int32_t v) { return Value{false, LE(v), false}; }
Value BigintValue(int64_t v) { return Value{false, LE(v), false}; }
Value SmallintValue(int16_t v) { return Value{false, LE(v), false}; }
Value BitValue(bool v) { return Value{false, Bytes{static_cast<uint8_t>(v ? 1 : 0)}, false}; }
Value TextValue(const std::string& ascii) { return Value{false, Ascii(ascii), false}; }
Value UnicodeValue(const std::u16string& text) { return Value{false, Utf16(text), false}; }
Value DecimalValue(bool negative, uint64_t magnitude, uint8_t precision) {
  size_t size = precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
  // Sign byte 1 for positive, 0 for negative, then the magnitude little-endian; only 64 bits are
  // given, so bytes past the eighth are zero. Negative 1234 at precision 5 gives 00 D2 04 00 00.
  Bytes b = {static_cast<uint8_t>(negative ? 0 : 1)};
  for (size_t i = 0; i < size; ++i) b.push_back(i < 8 ? static_cast<uint8_t>(magnitude >> (8 * i)) : 0);
  return Value{false, b, false};
}
Value MoneyValue(int64_t v) { return Value{false, LE(v), false}; }
// Ticks first, then days, four little-endian bytes each.
Value DatetimeValue(int32_t days, int32_t ticks) { return Value{false, Concat({LE(ticks), LE(days)}), false}; }
Value DateValue(int32_t days) {
  Bytes b = {static_cast<uint8_t>(days), static_cast<uint8_t>(days >> 8), static_cast<uint8_t>(days >> 16)};
  return Value{false, b, false};
}
Value FloatValue(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return Value{false, LE(bits), false};
}
Value GuidValue(const Bytes& sixteen) { return Value{false, sixteen, false}; }
Value RawValue(const Bytes& bytes) { return Value{false, bytes, false}; }

// Base type byte, then version byte 1, then the value's bytes; the nvarchar form below puts its
// max length and collation id between version and text.
Bytes IntVariant(int32_t v) { return Concat({Bytes{kSqlInt, 1}, LE(v)}); }
Bytes NvarcharVariant(const std::u16string& text, int16_t maxLength, int32_t collationId) {
  return Concat({Bytes{kSqlNvarchar, 1}, LE(maxLength), LE(collationId), Utf16(text)});
}

std::vector<ColumnPlacement> PlaceColumns(const std::vector<ColumnSpec>& columns) {
  std::vector<ColumnPlacement> out(columns.size());
  // Offset 4 skips the two status bytes and the two-byte fixed-part length; bitsUsed starts at 8,
  // so the first bit column opens a new byte.
  int offset = 4;
  int bitsUsed = 8;
  int bitByte = 0;
  int variable = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnSpec& c = columns[i];
    out[i].nullBit = static_cast<int32_t>(i) + 1;
    if (IsVariableType(c)) {
      // Variable columns are numbered -1, -2, ... in order rather than given a byte offset.
      out[i].leafOffset = static_cast<int16_t>(-1 - variable++);
    } else if (c.type == kSqlBit) {
      // A new byte is opened only when the current one holds eight bits, and other fixed columns
      // do not close it. For int, bit, bit, int the offsets are 4, byte 8 bits 0 and 1, then 9.
      if (bitsUsed == 8) {
        bitByte = offset++;
        bitsUsed = 0;
      }
      out[i].leafOffset = static_cast<int16_t>(bitByte);
      out[i].bitPosition = static_cast<int16_t>(bitsUsed++);
    } else {
      out[i].leafOffset = static_cast<int16_t>(offset);
      offset += FixedWidth(c);
    }
  }
  return out;
}

int FixedPartEnd(const std::vector<ColumnSpec>& columns) {
  int end = 4;
  auto placement = PlaceColumns(columns);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (IsVariableType(columns[i])) continue;
    int width = columns[i].type == kSqlBit ? 1 : FixedWidth(columns[i]);
    // The largest end over the fixed columns: 13 for int, bit, bit, int, and 4 when there are no
    // fixed columns.
    end = std::max(end, placement[i].leafOffset + width);
  }
  return end;
}

Bytes EncodeRow(const std::vector<ColumnSpec>& columns, const std::vector<Value>& values, int kind) {
  auto placement = PlaceColumns(columns);
  const int f = FixedPartEnd(columns);
  // Zero-filled, so NULL fixed columns, and any bytes a short value does not reach, stay zero.
  Bytes fixed(static_cast<size_t>(f - 4), 0);
  std::vector<const Value*> variable;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& v = values.at(i);
    const ColumnSpec& c = columns[i];
    if (IsVariableType(c)) {
      variable.push_back(&v);
      continue;
    }
    if (v.isNull) continue;
    size_t at = static_cast<size_t>(placement[i].leafOffset - 4);
    if (c.type == kSqlBit) {
      // Sets the bit when the value's first byte is nonzero; an empty value leaves it clear.
      if (!v.bytes.empty() && v.bytes[0]) fixed[at] |= static_cast<uint8_t>(1u << placement[i].bitPosition);
      continue;
    }
    // Copies at most the column's width, so longer values are cut.
    for (size_t k = 0; k < static_cast<size_t>(FixedWidth(c)) && k < v.bytes.size(); ++k) fixed[at + k] = v.bytes[k];
  }
  // Trailing NULL variable columns are left out of the variable part.
  while (!variable.empty() && variable.back()->isNull) variable.pop_back();

  // Kind fills bits 1 to 3, 0x10 marks the null bitmap and 0x20 the variable part: a ghost (kind
  // 6) with variable columns gets 0x3C.
  uint8_t status = static_cast<uint8_t>((kind & 7) << 1) | 0x10;
  if (!variable.empty()) status |= 0x20;
  Bytes r = {status, 0};
  Bytes fe = LE<int16_t>(static_cast<int16_t>(f));
  r.insert(r.end(), fe.begin(), fe.end());
  r.insert(r.end(), fixed.begin(), fixed.end());
  Bytes count = LE<int16_t>(static_cast<int16_t>(columns.size()));
  r.insert(r.end(), count.begin(), count.end());
  Bytes bitmap((columns.size() + 7) / 8, 0);
  // One bit per column, fixed and variable alike, in ceil(n/8) bytes; unused high bits stay 0.
  for (size_t i = 0; i < columns.size(); ++i)
    if (values.at(i).isNull) bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  r.insert(r.end(), bitmap.begin(), bitmap.end());
  if (!variable.empty()) {
    Bytes vc = LE<int16_t>(static_cast<int16_t>(variable.size()));
    r.insert(r.end(), vc.begin(), vc.end());
    // Each offset is where its column ends, counted from the record start, and data begins after
    // the offset array. For int plus a 3-byte varchar, the record is 13 bytes through the variable
    // count, data starts at 15, and the offset is 18, the record length.
    size_t end = r.size() + 2 * variable.size();
    for (const Value* v : variable) {
      // A NULL between other variable columns takes no bytes, so its offset repeats the previous
      // end.
      end += v->isNull ? 0 : v->bytes.size();
      Bytes e = LE<uint16_t>(static_cast<uint16_t>(end | (v->complex ? 0x8000 : 0)));
      r.insert(r.end(), e.begin(), e.end());
    }
    for (const Value* v : variable)
      if (!v->isNull) r.insert(r.end(), v->bytes.begin(), v->bytes.end());
  }
  return r;
}

}  // namespace pagewright::build
