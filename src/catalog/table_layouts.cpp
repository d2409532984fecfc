/*
 * Turns the catalog rows of a table into a TableLayout, which holds the column descriptors plus a
 * RecordShape saying where each physical column lies in a record. DecodeTypeInformation unpacks
 * the packed stored type of a rowset column row, and FixedSizeOf, SystemTypeName and UnnamedColumn
 * turn it into a byte size and a typed descriptor. CatalogLayout takes the shape from the rowset
 * column rows when a non-legacy catalog has them. Otherwise, in a legacy catalog or when
 * old-format rowset rows exist, it takes the shape from the descriptors' own leaf offsets.
 * Descriptors that no rowset row places make the shape unknown.
 */
#include "catalog/table_layouts.h"

#include <algorithm>
#include <map>

#include "records/value_format.h"

namespace pagewright {

namespace {

constexpr int32_t kImage = 34, kText = 35, kTime = 41, kDatetime2 = 42, kDatetimeOffset = 43, kNtext = 99,
                  kBit = 104, kDecimal = 106, kNumeric = 108, kVarbinary = 165, kVarchar = 167, kBinary = 173,
                  kChar = 175, kTimestamp = 189, kNvarchar = 231, kNchar = 239, kUdt = 240;

// Types whose type information carries a byte length in bits 8-23 rather than precision or scale;
// 98 and 241 are the ids SystemTypeName lists as sql_variant and xml.
bool HasMaxLength(int32_t type) {
  switch (type) {
    case kImage: case kText: case kNtext: case kVarbinary: case kVarchar: case kBinary: case kChar:
    case kNvarchar: case kNchar: case kUdt: case 98: case 241:
      return true;
    default:
      return false;
  }
}

// Bytes of the time part by scale: 0-2 give 3, 3-4 give 4, 5 and up give 5; datetime2 and
// datetimeoffset add their date and offset bytes to this.
int32_t TimeSize(int32_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

}  // namespace

StoredType DecodeTypeInformation(int32_t ti) {
  const auto bits = static_cast<uint32_t>(ti);
  StoredType t;
  t.systemTypeId = static_cast<int32_t>(bits & 0xFF);
  if (t.systemTypeId == kDecimal || t.systemTypeId == kNumeric) {
    t.precision = static_cast<int32_t>((bits >> 8) & 0xFF);
    t.scale = static_cast<int32_t>((bits >> 16) & 0xFF);
    // Example: ti = 106 | 18<<8 | 2<<16 gives decimal precision 18, scale 2 and maxLength 9, since
    // 18 falls in the 10-19 band.
    t.maxLength = FixedSizeOf(t);
  } else if (t.systemTypeId == kTime || t.systemTypeId == kDatetime2 || t.systemTypeId == kDatetimeOffset) {
    t.scale = static_cast<int32_t>((bits >> 8) & 0xFF);
    t.maxLength = FixedSizeOf(t);
  } else if (HasMaxLength(t.systemTypeId)) {
    // Example: varchar(50) is stored as 167 | 50<<8, so maxLength reads 50.
    t.maxLength = static_cast<int32_t>((bits >> 8) & 0xFFFF);
    // A length of 0 marks the max types, kept as -1 as StoredType documents; FixedSizeOf then
    // gives 0 for them.
    if (t.maxLength == 0) t.maxLength = -1;
  } else {
    t.maxLength = FixedSizeOf(t);
  }
  return t;
}

int32_t FixedSizeOf(const StoredType& t) {
  switch (t.systemTypeId) {
    case 48: case kBit: return 1;                                   // tinyint, bit
    case 52: return 2;                                              // smallint
    case 56: case 58: case 59: case 122: return 4;                  // int, smalldatetime, real, smallmoney
    case 60: case 61: case 62: case 127: case kTimestamp: return 8;  // money, datetime, float, bigint
    case 36: return 16;                                             // uniqueidentifier
    case 40: return 3;                                              // date
    case kTime: return TimeSize(t.scale);
    // datetime2(7) takes 5 time bytes plus 3 date bytes, 8 in all; datetimeoffset(7) adds two
    // more, giving 10.
    case kDatetime2: return TimeSize(t.scale) + 3;
    case kDatetimeOffset: return TimeSize(t.scale) + 5;
    case kDecimal: case kNumeric:
      // Size by precision band: 1-9 take 5 bytes, 10-19 take 9, 20-28 take 13, and 29 and up take
      // 17.
      return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    // binary, char and nchar sit in the fixed part, so their declared length is their size; the -1
    // max marker is clamped to 0.
    case kBinary: case kChar: case kNchar: return std::max(t.maxLength, 0);
    default: return 0;
  }
}

std::string SystemTypeName(int32_t id) {
  static const std::map<int32_t, const char*> kNames = {
      {34, "image"},  {35, "text"},      {36, "uniqueidentifier"}, {40, "date"},         {41, "time"},
      {42, "datetime2"}, {43, "datetimeoffset"}, {48, "tinyint"},  {52, "smallint"},     {56, "int"},
      {58, "smalldatetime"}, {59, "real"}, {60, "money"},       {61, "datetime"},     {62, "float"},
      {98, "sql_variant"}, {99, "ntext"}, {104, "bit"},         {106, "decimal"},     {108, "numeric"},
      {122, "smallmoney"}, {127, "bigint"}, {165, "varbinary"}, {167, "varchar"},     {173, "binary"},
      {175, "char"},  {189, "timestamp"}, {231, "nvarchar"},    {239, "nchar"},       {241, "xml"}};
  auto it = kNames.find(id);
  // An unknown id gives an empty string, which UnnamedColumn takes as the sign to fall back to
  // varbinary.
  return it == kNames.end() ? std::string() : it->second;
}

ColumnDescriptor UnnamedColumn(int32_t columnId, const StoredType& type) {
  std::string name = SystemTypeName(type.systemTypeId);
  // A type the tool does not know is kept as its bytes.
  const bool known = !name.empty() && type.systemTypeId != kUdt;
  ColumnDescriptor cd;
  if (known) {
    // Known types are described by name plus maxLength, e.g. "int(4)", or "nvarchar(-1)" for a max
    // type; image gets kTypeImage rather than TypeIndexOf's index.
    cd = DescribeColumn("", name + "(" + std::to_string(type.maxLength) + ")",
                        type.systemTypeId == kImage ? kTypeImage : TypeIndexOf(type.systemTypeId));
  } else {
    const int32_t size = FixedSizeOf(type);
    // Unknown types become raw bytes, sized by FixedSizeOf when positive, else by the stored
    // maxLength; a UDT with 16 in bits 8-23 becomes varbinary(16).
    cd = DescribeColumn("", "varbinary(" + std::to_string(size > 0 ? size : type.maxLength) + ")", kTypeVarbinary);
  }
  cd.name = "__column_" + std::to_string(columnId);
  cd.columnId = columnId;
  cd.physicalColumnId = columnId;
  // Precision and scale came from single bytes of the type information, so they fit the uint8_t
  // fields.
  cd.precision = static_cast<uint8_t>(type.precision);
  cd.scale = static_cast<uint8_t>(type.scale);
  // The type information holds no nullability, so every unnamed column is made nullable.
  cd.nullable = 1;
  return cd;
}

namespace {

// The shape sysrscols gives: every physical column with its place.
RecordShape RowsetShape(const std::vector<RowsetColumnRow>& rows, const std::vector<ColumnDescriptor>& columns) {
  RecordShape shape;
  // Starts known only when rows exist; each check below can only turn it off, never back on.
  shape.known = !rows.empty();
  for (const ColumnDescriptor& c : columns)
    if (c.sparse) shape.known = false;  // sparse columns share one vector: not checked
  for (const RowsetColumnRow& rc : rows) {
    RecordShape::Column col;
    // The place is the hobt column id, or the low 16 bits of the null bit when that id is 0 or
    // less.
    col.position = rc.hobtColumnId > 0 ? rc.hobtColumnId : (rc.nullBit & 0xFFFF);
    // Read as a signed 16-bit value: a negative offset, e.g. 0x8001 giving -32767, marks a column
    // in the variable part.
    const auto offset = static_cast<int16_t>(rc.offset & 0xFFFF);
    col.variable = offset < 0;
    if (!col.variable) {
      const int32_t size = FixedSizeOf(DecodeTypeInformation(rc.typeInformation));
      // A fixed column must start at byte 4 or later, past the record header, and have a known
      // size; an int at offset 4 ends at 8.
      if (offset < 4 || size <= 0) shape.known = false;
      col.fixedEnd = offset + size;
    }
    if (col.position <= 0) shape.known = false;
    // Example for the gap check below: positions 1, 2 and 4 give three columns against a highest
    // position of 4, so the shape becomes unknown.
    shape.physicalColumns = std::max(shape.physicalColumns, col.position);
    shape.columns.push_back(col);
  }
  // Dropped columns keep their rows, so the positions run from 1 without a
  // gap; a gap is a row lost, and the records cannot be checked against
  // what is left.
  if (shape.columns.size() < static_cast<size_t>(shape.physicalColumns)) shape.known = false;
  return shape;
}

// The shape the descriptors give where each carries its leaf offset and
// null bit (version 611 rowset columns, SQL Server 2000 column rows).
RecordShape DescriptorShape(const std::vector<ColumnDescriptor>& columns, bool legacy) {
  RecordShape shape;
  // Starts known only when there are descriptors; sparse columns, offsets below 4, unknown sizes
  // and non-positive positions turn it off.
  shape.known = !columns.empty();
  int32_t rank = 0;
  for (const ColumnDescriptor& c : columns) {
    // Outside legacy catalogs, columns not stored in the record are skipped; legacy catalogs count
    // every descriptor.
    if (c.physicalColumnId == kNotStoredColumn && !legacy) continue;
    if (c.sparse) shape.known = false;
    RecordShape::Column col;
    // Legacy catalogs number columns 1, 2, 3 in list order; otherwise the null bit gives the
    // place, or the physical column id when the null bit is 0 or less.
    col.position = legacy ? ++rank : (c.nullBit > 0 ? c.nullBit : c.physicalColumnId);
    col.variable = c.leafOffset < 0;
    if (!col.variable) {
      // bit counts as one byte here; other fixed columns use the length DeclaredLengthOf reads
      // from the type text.
      const int32_t size = c.typeIndex == kTypeBit ? 1 : DeclaredLengthOf(c.typeText);
      if (c.leafOffset < 4 || size <= 0) shape.known = false;
      col.fixedEnd = c.leafOffset + size;
    }
    if (col.position <= 0) shape.known = false;
    shape.physicalColumns = std::max(shape.physicalColumns, col.position);
    shape.columns.push_back(col);
  }
  return shape;
}

}  // namespace

TableLayout CatalogLayout(const DatabaseCatalog& catalog, const ObjectDetails& details,
                          std::vector<ColumnDescriptor> descriptors) {
  TableLayout layout;
  layout.source = LayoutSource::kCatalog;
  // Rowset column rows decide the shape only in a non-legacy catalog that has them.
  layout.rowset = !catalog.legacyCatalog && !details.tableRowsetColumns.empty();
  if (layout.rowset) {
    for (const RowsetColumnRow& rc : details.tableRowsetColumns) {
      const bool named = std::any_of(descriptors.begin(), descriptors.end(),
                                     [&](const ColumnDescriptor& c) { return c.columnId == rc.rowsetColumnId; });
      // Rows whose id a descriptor already has, or whose id is 0 or less, add nothing; each
      // remaining row becomes a __column_N descriptor.
      if (named || rc.rowsetColumnId <= 0) continue;
      ColumnDescriptor cd = UnnamedColumn(rc.rowsetColumnId, DecodeTypeInformation(rc.typeInformation));
      // Placement comes straight from the row, with the same signed offset reading as RowsetShape,
      // so the column can be read without a column row.
      cd.leafOffset = static_cast<int16_t>(rc.offset & 0xFFFF);
      cd.physicalColumnId = rc.hobtColumnId;
      cd.nullBit = rc.nullBit;
      cd.bitPosition = rc.bitPosition;
      cd.hasLayout = 1;
      descriptors.push_back(std::move(cd));
      ++layout.unnamedColumns;
    }
    // Built after the unnamed columns are added, so its sparse check covers them too.
    layout.shape = RowsetShape(details.tableRowsetColumns, descriptors);
    // A stored column that no rowset column row places: the rows that
    // placed it were lost, and with them what the record shape says. The
    // columns are then read in order, each where the one before it ends,
    // as SQL Server lays out the records of a table none of whose columns
    // was dropped.
    for (ColumnDescriptor& c : descriptors) {
      // kUnplacedColumn marks a descriptor that no rowset row placed; it takes its column id as
      // its physical id.
      if (c.physicalColumnId != kUnplacedColumn) continue;
      c.physicalColumnId = c.columnId;
      layout.incomplete = true;
    }
    // Applied after RowsetShape ran, so a shape built from incomplete rows is dropped and the
    // layout stops counting as rowset-based.
    if (layout.incomplete) {
      layout.shape.known = false;
      layout.rowset = false;
    }
  } else if (catalog.legacyCatalog || !details.tableOldRowsetColumns.empty()) {
    // Without usable rowset rows, the shape comes from the descriptors' leaf offsets; in any other
    // case the shape keeps its default value.
    layout.shape = DescriptorShape(descriptors, catalog.legacyCatalog);
  }
  // The descriptors were taken by value, so the completed list is moved into the layout.
  layout.columns = std::move(descriptors);
  layout.unitGuessed = details.currentAllocUnit.standIn ||
                       std::any_of(details.partitionAllocUnits.begin(), details.partitionAllocUnits.end(),
                                   [](const AllocUnitRow& au) { return au.standIn; });
  return layout;
}

}  // namespace pagewright
