/*
 * Gives declared columns the physical layout of a newly created table in one pass. Each stored
 * column is numbered in order, and its fixed-part size comes from FixedPartBytes. Fixed columns
 * are placed from offset 4 and bit columns packed eight to a byte. Variable columns get negative
 * leaf offsets in their order.
 */
#include "catalog/creation_layout.h"

#include <algorithm>

#include "records/value_format.h"

namespace pagewright {

int32_t FixedPartBytes(const ColumnDescriptor& c) {
  // The row decoder's own reading of the type decides what is variable.
  BitCursor bits;
  const TypeLayout layout = ComputeTypeLayout(c, bits, c.typeIndex);
  // These types are counted as variable-part columns even if the type layout says otherwise.
  if (layout.isVariable || c.typeIndex == kTypeHierarchyid || c.typeIndex == kTypeGeometry) return 0;
  if (c.typeIndex == kTypeBit) return 1;
  // A negative declared length clamps to 0, which places the column in the variable part.
  return std::max(DeclaredLengthOf(c.typeText), 0);
}

TableLayout LayoutInCreationOrder(std::vector<ColumnDescriptor> columns, LayoutSource source) {
  TableLayout layout;
  layout.source = source;
  layout.rowset = true;
  layout.shape.known = !columns.empty();
  int32_t position = 0, offset = 4, variables = 0;
  // `bitsInByte` starts full, so the first bit column opens a byte. With int, bit, bit, varchar:
  // the int takes 4..8, both bits share byte 8 at positions 0 and 1, and varchar gets leaf offset
  // -1.
  int32_t bitByte = -1, bitsInByte = 8;
  for (ColumnDescriptor& c : columns) {
    if (c.physicalColumnId == kNotStoredColumn) continue;
    if (c.sparse) layout.shape.known = false;  // sparse columns share one vector
    RecordShape::Column col;
    col.position = ++position;
    const int32_t size = FixedPartBytes(c);
    if (c.typeIndex == kTypeBit) {
      if (bitsInByte == 8) {
        bitByte = offset++;
        bitsInByte = 0;
      }
      c.leafOffset = static_cast<int16_t>(bitByte);
      c.bitPosition = static_cast<int16_t>(bitsInByte++);
      col.fixedEnd = bitByte + 1;
    } else if (size > 0) {
      c.leafOffset = static_cast<int16_t>(offset);
      offset += size;
      col.fixedEnd = offset;
    } else {
      // Variable columns are numbered -1, -2, … in order.
      c.leafOffset = static_cast<int16_t>(-1 - variables++);
      col.variable = true;
    }
    c.physicalColumnId = position;
    c.nullBit = position;
    c.hasLayout = 1;
    layout.shape.columns.push_back(col);
  }
  layout.shape.physicalColumns = position;
  // A list with only unstored columns has no known shape.
  if (position == 0) layout.shape.known = false;
  layout.columns = std::move(columns);
  return layout;
}

}  // namespace pagewright
