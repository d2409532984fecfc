// What is left of the catalog's rows besides the live catalog: the ghost
// (deleted) records of the system tables that place and describe tables
// (sysallocunits, sysrowsets, sysrscols, syscolpars, sysschobjs). A table
// dropped, or truncated, leaves its rows there as ghosts until the ghost
// cleanup task removes them; read with the live rows they give the layout
// and name of an allocation unit no live row owns any more.
//
// A ghost record is taken only when it has the shape of its table's
// records (its column count and fixed part are those of a live record of
// the same table, where any is left), so that a page reused by another
// table does not pass its records off as catalog rows.
#ifndef PAGEWRIGHT_CATALOG_CATALOG_REMNANTS_H_
#define PAGEWRIGHT_CATALOG_CATALOG_REMNANTS_H_

#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "records/table_layout.h"

namespace pagewright {

struct CatalogRemnants {
  std::vector<CatalogObject> objects;
  std::vector<ColumnRow> columns;
  std::vector<RowsetRow> rowsets;
  std::vector<AllocUnitRow> allocationUnits;
  std::vector<RowsetColumnRow> rowsetColumns;
  bool empty() const { return allocationUnits.empty() && rowsets.empty() && rowsetColumns.empty(); }
};

// The ghost rows of the system tables of a SQL Server 2005-and-later
// catalog (none for a SQL Server 2000 one).
CatalogRemnants ReadCatalogRemnants(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog);

// A table the remnants describe: the in-row data unit a ghost allocation
// unit row names, laid out from the rowset column rows of its rowset (ghost
// or live), its columns named from the column rows of its object and the
// table from its object row, where those are left (else
// `salvaged.unit_<id>` naming is the caller's).
struct RemnantTable {
  std::string name;  // schema-qualified; empty when no object row is left
  int64_t allocationUnitId = 0;
  TableLayout layout;  // source kCatalogRemnants
};
std::vector<RemnantTable> RemnantTables(const CatalogRemnants& remnants, const DatabaseCatalog& catalog);

}  // namespace pagewright

#endif  // PAGEWRIGHT_CATALOG_CATALOG_REMNANTS_H_
