// Where SQL Server puts the columns of a table it creates: the physical
// layout a list of declared columns gets, for layouts that come without the
// rowset column table (a creation script, or catalog column rows whose
// sysrscols rows are lost).
//
// The stored columns (every column but computed ones that are not
// persisted), in column order, are the rowset's physical columns 1..N; a
// column's null bit is its number among them. Fixed-length columns lie in
// column order from offset 4 of the record; bit columns share bytes, eight
// to a byte: the first bit column of each eight takes a byte at its place in
// the order and the next seven use that byte's bits 1 to 7. Variable-length
// columns (varchar, nvarchar, varbinary and their max forms, the 16-byte
// pointers of text, ntext and image, xml, sql_variant, CLR types) follow in
// column order in the variable part.
//
// A table altered since it was created (columns dropped, added, widened)
// keeps its records in an older layout; the record shape check tells.
#ifndef PAGEWRIGHT_CATALOG_CREATION_LAYOUT_H_
#define PAGEWRIGHT_CATALOG_CREATION_LAYOUT_H_

#include <vector>

#include "records/table_layout.h"

namespace pagewright {

// Bytes a stored column takes in the fixed part (a bit column: 1), 0 for
// one stored in the variable part; from its value-type index and its type
// text's length ("int(4)", "nchar(10)", "decimal(9)", "datetime2(8)").
int32_t FixedPartBytes(const ColumnDescriptor& column);

// The layout of `columns` (in column order; computed columns that are not
// stored carry kNotStoredColumn as their physical column id) as a newly
// created table has it: each stored column gets its leaf offset, null bit,
// physical column id and bit position, and the layout its record shape.
TableLayout LayoutInCreationOrder(std::vector<ColumnDescriptor> columns, LayoutSource source);

}  // namespace pagewright

#endif  // PAGEWRIGHT_CATALOG_CREATION_LAYOUT_H_
