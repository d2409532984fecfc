// Salvage: the rows of allocation units the catalog does not own.
//
// Every data page names the allocation unit it belongs to in its header
// (pagestore/unit_pages.h), whatever the allocation maps or the catalog
// say. A unit the catalog owns is read as a table; a unit it does not own
// holds the rows of a table whose catalog rows are lost (a damaged or
// overwritten catalog), of a table dropped or truncated since (its pages
// are given up but keep their bytes), or the old pages of a rebuilt index.
//
// Such a unit is read with a layout from the first source that has one
// fitting its records:
//   1. the catalog: a table the catalog names but whose pages are lost
//      (its allocation unit row is gone), or, beside a sound catalog, a live
//      table of the same record shape ("same layout as dbo.Orders");
//   2. catalog remnants: system table records found elsewhere in the file;
//   3. an older copy of the database (the backup file's catalog);
//   4. a creation script the user kept;
//   5. inference from the records themselves (tabledata/layout_inference.h).
// A layout fits a unit when it holds the physical column count of the
// unit's records and at least nine in ten sampled records fit its record
// shape; of several layouts of one source that fit equally, the first is
// taken and the others are said.
//
// A salvaged table keeps the name its source gives it where that table is
// not alive in the catalog (a catalog table whose pages are lost is then
// read from the unit its layout fits); otherwise it is
// `salvaged.unit_<allocation unit id>`. Its pages are the leaf data pages naming the unit: those the
// free-space (PFS) pages call allocated when any is, else all of them (a
// dropped table's pages are all given up).
#ifndef PAGEWRIGHT_TABLEDATA_SALVAGE_H_
#define PAGEWRIGHT_TABLEDATA_SALVAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "pagestore/unit_pages.h"
#include "records/table_layout.h"
#include "tabledata/layout_inference.h"

namespace pagewright {

// A layout a source offers, with the table it describes.
struct LayoutCandidate {
  std::string name;  // schema-qualified, "dbo.Orders"; empty when unknown
  TableLayout layout;
  // The allocation unit the source ties the layout to (catalog remnants);
  // 0 when the layout is matched by record shape.
  int64_t allocationUnitId = 0;
  // The table is alive in the catalog: its name describes a unit, never
  // names one (unless the unit is newer than the table's own pages, which a
  // damaged catalog leads to in an earlier state).
  bool live = false;
  PageLsn newest;  // of the pages the live table's catalog rows lead to
  // Every page the live table's catalog rows lead to is given up (free in
  // the PFS pages): the catalog may be an earlier state, and a newer unit of
  // the table's shape may hold its rows now.
  bool listedGivenUp = false;
};

struct SalvageSources {
  std::vector<LayoutCandidate> catalog;
  std::vector<LayoutCandidate> remnants;
  std::vector<LayoutCandidate> olderCopy;
  std::vector<LayoutCandidate> script;
};

struct SalvagedTable {
  std::string name;  // "salvaged.unit_72057594039697408" or the recovered name
  std::string schema;
  std::string bareName;
  int64_t allocationUnitId = 0;
  std::vector<PageId> pages;  // leaf data pages, in file order
  int64_t pagesGivenUp = 0;   // of them, pages the PFS pages call unallocated
  int64_t sampledRecords = 0;
  TableLayout layout;
  // "same layout as dbo.Orders: likely rows of an earlier dbo.Orders",
  // "matches dbo.A and dbo.B equally", ...; empty when nothing to say.
  std::string note;
  bool orphan = false;  // beside a sound catalog: pages of no live table
};

struct SalvageResult {
  std::vector<SalvagedTable> tables;
  // Units whose records no layout fits and none could be inferred for.
  int64_t unitsUnread = 0;
};

// What salvage knows of the catalog's own tables: their layouts as
// candidates (a table is alive when its units hold pages whose records fit
// its layout; its pages are lost when the pages its catalog rows lead to, an
// earlier state a damaged catalog kept, hold none of them), and the unit keys
// the catalog owns and reads: every allocation unit it lists (and the keys
// of pages written before a SQL Server 2000 upgrade), or for a SQL Server
// 2000 catalog every object's, less those of tables whose pages are lost.
struct CatalogTables {
  std::vector<LayoutCandidate> candidates;
  std::vector<uint64_t> owned;
  // Units of catalog tables whose column rows are lost: salvaged, they keep
  // the table's name.
  std::vector<std::pair<uint64_t, std::string>> namedUnits;
  bool userTables = false;  // the catalog names a user table
  bool pagesLost = false;   // some table's catalog rows lead to none of its pages
};
CatalogTables ReadCatalogTables(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog);

// Whether the catalog has lost tables: a table's pages are lost, or a unit
// no catalog entry owns holds leaf data pages that the PFS pages call
// allocated (or whose PFS page is lost, or any when the catalog names no
// user table).
bool CatalogLostTables(DatabaseReader& reader, const ReadContext& read, const CatalogTables& catalog);

// Reads every unit that holds leaf data pages and that `catalog` does not
// own, and gives each a layout from `sources`, else an inferred one. Units
// of system tables, and units whose every page the PFS pages call given up
// (dropped tables, earlier states), only when `orphans` asks for them.
// `settings` give the code page and collation of character columns.
SalvageResult Salvage(DatabaseReader& reader, const ReadContext& read, const CatalogTables& catalog,
                      const SalvageSources& sources, const InferenceSettings& settings, bool orphans);

// "salvaged.unit_<id>".
std::string SalvagedTableName(int64_t allocationUnitId);

}  // namespace pagewright

#endif  // PAGEWRIGHT_TABLEDATA_SALVAGE_H_
