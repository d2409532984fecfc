// The layout the catalog gives a table, and the types the rowset column table
// keeps.
//
// sysrscols lists every physical column of a rowset with its place in the
// record (leaf offset, null bit) and its stored type packed into one i32,
// the "type information" (ti):
//   bits 0-7    system type id
//   bits 8-23   max length in bytes, for types that have one (binary,
//               varbinary, char, varchar, nchar, nvarchar, and the 16-byte
//               text pointers of text, ntext and image); 0 for the max types
//   bits 8-15   precision and bits 16-23 scale for decimal and numeric
//   bits 8-15   scale for time, datetime2 and datetimeoffset
// so the physical shape of the records, and a typed column for each, are
// known even when the columns' own rows (syscolpars) are lost.
#ifndef PAGEWRIGHT_CATALOG_TABLE_LAYOUTS_H_
#define PAGEWRIGHT_CATALOG_TABLE_LAYOUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/object_details.h"
#include "records/table_layout.h"

namespace pagewright {

struct StoredType {
  int32_t systemTypeId = 0;
  int32_t maxLength = 0;  // -1 for the max types
  int32_t precision = 0;
  int32_t scale = 0;
};
StoredType DecodeTypeInformation(int32_t typeInformation);

// Bytes a value of a fixed-length type takes in the fixed part; 0 for types
// stored in the variable part.
int32_t FixedSizeOf(const StoredType& type);

// SQL Server's name of a system type id ("int", "nvarchar"), empty when
// unknown.
std::string SystemTypeName(int32_t systemTypeId);

// A descriptor for a physical column no column row names: `__column_N`
// (N its column id), typed from the stored type.
ColumnDescriptor UnnamedColumn(int32_t columnId, const StoredType& type);

// The table's layout from the catalog: the descriptors LoadObjectDetails
// made, completed with the physical columns the rowset lists that no column
// row names (unnamed, typed from their stored type), and the record shape
// of the rowset (unknown where the catalog does not say where columns lie).
TableLayout CatalogLayout(const DatabaseCatalog& catalog, const ObjectDetails& details,
                          std::vector<ColumnDescriptor> descriptors);

}  // namespace pagewright

#endif  // PAGEWRIGHT_CATALOG_TABLE_LAYOUTS_H_
