// A table's layout: the columns the row decoder reads from its records, as a
// value that says where it came from, and the record shape the layout
// implies, against which each record is checked before it becomes a row.
//
// The catalog is one source of a layout; others (what is left of the
// catalog elsewhere in the file, an older copy or a backup, a creation
// script, inference from the records themselves) give the same value, so
// the decoder and the exports never ask which.
//
// Record shape of a classic (uncompressed) record holding k columns, k being
// the column count stored after its fixed part:
//   - k is at least 1 and at most the number of physical columns of the
//     rowset (dropped columns included: their bytes stay in the records);
//     a record written before columns were added holds fewer;
//   - its fixed part ends where the last fixed-length column among its first
//     k columns ends (4 when there is none);
//   - it holds at most as many variable-length values as there are
//     variable-length columns among its first k columns (trailing NULL and
//     empty values take no offset entry), plus the sparse column vector.
// Compressed records only say how many columns they hold.
#ifndef PAGEWRIGHT_RECORDS_TABLE_LAYOUT_H_
#define PAGEWRIGHT_RECORDS_TABLE_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "records/column_descriptor.h"
#include "records/record.h"

namespace pagewright {

enum class LayoutSource : uint8_t {
  kCatalog,          // the system tables' rows for the table
  kCatalogRemnants,  // catalog records found elsewhere in the file
  kOlderCopy,        // the catalog of an older copy or a backup
  kCreationScript,   // a CREATE TABLE statement the user kept
  kInferred,         // inferred from the records themselves
};
// "catalog", "catalog remnants", "older copy", "creation script", "inferred".
const char* LayoutSourceText(LayoutSource source);

struct RecordShape {
  // One physical column: its position (1-based, the null bit position of
  // the classic layout) and, for a fixed-length column, where its bytes end
  // counted from the record start (0 for a variable-length column).
  struct Column {
    int32_t position = 0;
    int32_t fixedEnd = 0;
    bool variable = false;
  };
  bool known = false;  // false: nothing to check a record against
  int32_t physicalColumns = 0;
  bool sparseVector = false;  // the table has sparse columns
  std::vector<Column> columns;

  // F (the end of the fixed part) and the most variable values a classic
  // record holding `k` columns has.
  int32_t FixedEndFor(int32_t k) const;
  int32_t VariableLimitFor(int32_t k) const;
};

enum class RecordFit : uint8_t {
  kFits,
  kColumnCount,    // more columns than the table has, or none
  kFixedLength,    // the fixed part is not the table's
  kVariableCount,  // more variable values than the table has columns for
};
// "column count", "fixed part length", "variable column count".
const char* RecordFitText(RecordFit fit);

// Whether a parsed record (primary, forwarded or ghost) fits the shape.
RecordFit FitRecord(const CPrimaryRecord& record, const RecordShape& shape);

struct TableLayout {
  std::vector<ColumnDescriptor> columns;  // in table order
  bool rowset = true;  // columns carry leaf offsets and null bits
  LayoutSource source = LayoutSource::kCatalog;
  // How the layout was found or matched, for the outputs ("inferred from 412
  // records"); empty for a catalog layout.
  std::string detail;
  double confidence = 1.0;  // inferred and matched layouts: 0 to 1
  RecordShape shape;
  // Columns the records hold that the source could not name: they are
  // exported as `__column_N` with their bytes.
  int32_t unnamedColumns = 0;
  // The source lost part of the layout (where some columns lie, or that
  // they exist): rows are read with what is known and marked.
  bool incomplete = false;
  // The catalog lost the row that names the table's allocation unit; its
  // rowset id stood in for it, which may name another object's pages
  // (partition ids and allocation unit ids are counted apart): rows marked.
  bool unitGuessed = false;
  // The layout is another table's (or a script's), given to the unit
  // because its records have that shape: nothing but the shape ties them,
  // so the rows are marked as read with an inferred layout.
  bool matchedByShape = false;
  bool Incomplete() const { return incomplete || unitGuessed || unnamedColumns > 0; }
};

}  // namespace pagewright

#endif  // PAGEWRIGHT_RECORDS_TABLE_LAYOUT_H_
