/*
 * Salvages table descriptions from deleted catalog rows. ReadCatalogRemnants loads the ghost
 * records of five system tables, reading allocation units first and stopping there when none are
 * found. Each table is read by GhostRows in two passes: the first pass loads every data page and
 * notes the shapes of its live records, and the second keeps only ghosts of a matching shape.
 * RemnantTables then builds one layout per ghost in-row allocation unit, joining rowset column
 * rows, the rowset row, the object row and the column rows. Each lookup searches the ghost rows
 * before the live catalog.
 */
#include "catalog/catalog_remnants.h"

#include <algorithm>
#include <map>
#include <set>

#include "catalog/system_tables.h"
#include "catalog/table_layouts.h"
#include "records/record_enumeration.h"

namespace pagewright {

namespace {

// The header object ids of the system tables remnants are read from.
constexpr int32_t kSysrscols = 3;
constexpr int32_t kSysrowsets = 5;
constexpr int32_t kSysallocunits = 7;
constexpr int32_t kSysschobjs = 34;
constexpr int32_t kSyscolpars = 41;
// The allocation unit type whose rows RemnantTables turns into tables; units of any other type are
// skipped.
constexpr uint8_t kInRowData = 1;

// Both ghost kinds count as deleted rows of the table.
bool Ghost(const CPrimaryRecord& r) {
  return r.status.kind == kGhostDataRecord || r.status.kind == kGhostVersionRecord;
}

// Calls `read` on each page of a system table with only its ghost records
// that have the shape of the table's live records (column count and fixed
// part length), or any shape when no live record is left.
template <typename Read>
void GhostRows(DatabaseReader& reader, const ReadContext& context, int32_t table, Read read) {
  // A system table with no pages in the page map yields no rows.
  auto it = reader.objectPageMap.find(table);
  if (it == reader.objectPageMap.end()) return;
  // The copy reads with deleted rows shown so that ghosts are loaded, and with no damage counters
  // so these reads are not tallied in the caller's counts.
  ReadContext withGhosts = context;
  withGhosts.showDeleted = true;
  withGhosts.damage = nullptr;
  std::vector<std::unique_ptr<CDataPage>> pages;
  std::set<std::pair<int32_t, int32_t>> liveShapes;
  for (const PageListEntry& entry : it->second) {
    // Once a stop is requested, the remaining entries load nothing.
    if (entry.pageType != kDataPage || context.StopRequested()) continue;
    auto page = LoadCatalogPage(reader, withGhosts, entry.id());
    if (!page) continue;
    for (size_t i = 0; i < page->records.size(); ++i) {
      const CPrimaryRecord* r = RecordAt(*page, i);
      // Only valid live primary records set the expected shape; a ghost never widens it.
      if (r != nullptr && !r->invalid && !Ghost(*r) && r->status.kind == kPrimaryRecord)
        liveShapes.insert({r->columnCount, r->fixedLength});
    }
    // Pages are kept until every live shape is known, because a ghost on an early page is judged
    // by shapes that may come from a later page.
    pages.push_back(std::move(page));
  }
  for (auto& page : pages) {
    bool any = false;
    for (size_t i = 0; i < page->records.size(); ++i) {
      const CPrimaryRecord* r = RecordAt(*page, i);
      const bool keep = r != nullptr && !r->invalid && Ghost(*r) &&
                        (liveShapes.empty() || liveShapes.count({r->columnCount, r->fixedLength}) != 0);
      // Records that are not kept are cleared in place, so the reader sees only accepted ghosts.
      if (!keep) page->records[i].reset();
      any = any || keep;
    }
    // A page with nothing kept is never handed to the reader.
    if (any) read(*page);
  }
}

// Returns the first row matching `key`, searching all of `a` before `b`; callers pass the ghost
// rows as `a`, so a ghost row wins over a live row with the same key.
template <typename Row, typename Key>
const Row* FindRow(const std::vector<Row>& a, const std::vector<Row>& b, Key key) {
  for (const auto* list : {&a, &b})
    for (const Row& row : *list)
      if (key(row)) return &row;
  return nullptr;
}

}  // namespace

CatalogRemnants ReadCatalogRemnants(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog) {
  CatalogRemnants out;
  // SQL Server 2000 catalogs get no remnants at all.
  if (catalog.legacyCatalog) return out;
  // The walk context needs a counter by reference; this local one belongs only to this read.
  uint64_t counter = 0;
  WalkContext ctx{reader, read, counter};
  GhostRows(reader, read, kSysallocunits, [&](const CDataPage& p) { ReadAllocationUnits(p, read, out.allocationUnits); });
  if (out.allocationUnits.empty()) return out;  // nothing for the other rows to describe
  GhostRows(reader, read, kSysrowsets, [&](const CDataPage& p) { ReadRowsets(p, read, out.rowsets); });
  GhostRows(reader, read, kSysrscols, [&](const CDataPage& p) { ReadRowsetColumns(p, read, out.rowsetColumns); });
  // Column and object rows are read through the walk context; the other rows are read with the
  // plain read context.
  GhostRows(reader, read, kSyscolpars, [&](const CDataPage& p) { ReadColumns(p, ctx, out.columns); });
  GhostRows(reader, read, kSysschobjs,
            [&](const CDataPage& p) { ReadObjects(p, ctx, catalog.classObjects, false, out.objects); });
  return out;
}

std::vector<RemnantTable> RemnantTables(const CatalogRemnants& remnants, const DatabaseCatalog& catalog) {
  std::vector<RemnantTable> out;
  for (const AllocUnitRow& au : remnants.allocationUnits) {
    // A unit with id 0 is skipped like a unit that is not in-row data.
    if (au.type != kInRowData || au.allocationUnitId == 0) continue;
    // Its rowset's column rows, ghost or live, give where every column lies.
    std::map<int32_t, RowsetColumnRow> physical;
    // `emplace` keeps the first row for each rowset column id, and ghost rows are scanned first,
    // so a ghost row beats a live one with the same id; the map also orders the columns by that
    // id.
    for (const auto* list : {&remnants.rowsetColumns, &catalog.rowsetColumns})
      for (const RowsetColumnRow& rc : *list)
        if (rc.rowsetId == au.ownerId && rc.rowsetColumnId > 0) physical.emplace(rc.rowsetColumnId, rc);
    // Without any rowset column rows no layout can be built, so the unit gives no table.
    if (physical.empty()) continue;
    const RowsetRow* rowset = FindRow(remnants.rowsets, catalog.rowsets,
                                      [&](const RowsetRow& r) { return r.rowsetId == au.ownerId; });
    // Object id 0 means no rowset row was found; the object and column lookups below then match
    // nothing, and the table stays unnamed.
    const int32_t objectId = rowset != nullptr ? rowset->objectId : 0;
    RemnantTable t;
    t.allocationUnitId = au.allocationUnitId;
    if (const CatalogObject* o = FindRow(remnants.objects, catalog.objects,
                                         [&](const CatalogObject& c) { return objectId != 0 && c.id == objectId; }))
      t.name = o->name.find('.') == std::string::npos ? "dbo." + o->name : o->name;
    TableLayout& layout = t.layout;
    layout.source = LayoutSource::kCatalogRemnants;
    layout.shape.known = true;
    int32_t unnamed = 0;
    for (const auto& [id, rc] : physical) {
      const int32_t columnId = id;  // a binding a lambda can take
      const StoredType type = DecodeTypeInformation(rc.typeInformation);
      ColumnDescriptor cd = UnnamedColumn(columnId, type);
      // The low 16 bits are read as a signed offset, so a value whose low half is 0xFFFE gives -2,
      // which marks a variable-length column below.
      cd.leafOffset = static_cast<int16_t>(rc.offset & 0xFFFF);
      // The rowset column's hobt column id is used when it is positive; otherwise the low 16 bits
      // of its null bit are used.
      cd.physicalColumnId = rc.hobtColumnId > 0 ? rc.hobtColumnId : (rc.nullBit & 0xFFFF);
      cd.nullBit = cd.physicalColumnId;
      cd.bitPosition = rc.bitPosition;
      cd.hasLayout = 1;
      if (const ColumnRow* c = FindRow(remnants.columns, catalog.columns, [&](const ColumnRow& col) {
            return objectId != 0 && col.objectId == objectId && col.columnId == columnId;
          })) {
        cd.name = c->name;
        // Bit 0 of the column status set means NOT NULL: status 1 gives nullable 0, and status 0
        // gives nullable 1.
        cd.nullable = static_cast<uint8_t>(1 - (c->status & 1));
        cd.collationId = c->collationId;
      } else {
        ++unnamed;
      }
      RecordShape::Column col;
      col.position = cd.physicalColumnId;
      col.variable = cd.leafOffset < 0;
      // A fixed column ends at offset plus size: an int at offset 4 ends at 8. An offset below 4,
      // or a type with no fixed size, makes the record shape unknown.
      if (!col.variable) {
        const int32_t size = FixedSizeOf(type);
        if (cd.leafOffset < 4 || size <= 0) layout.shape.known = false;
        col.fixedEnd = cd.leafOffset + size;
      }
      // Any column without a positive physical position also makes the shape unknown.
      if (col.position <= 0) layout.shape.known = false;
      layout.shape.physicalColumns = std::max(layout.shape.physicalColumns, col.position);
      layout.shape.columns.push_back(col);
      layout.columns.push_back(std::move(cd));
    }
    // Unnamed columns are shown as `column_N` of a salvaged table.
    for (ColumnDescriptor& cd : layout.columns)
      if (cd.name.rfind("__column_", 0) == 0) cd.name = "column_" + std::to_string(cd.physicalColumnId);
    // The detail reports how many columns got no name from a column row.
    layout.detail = "ghost catalog rows";
    if (unnamed > 0) layout.detail += "; " + std::to_string(unnamed) + " columns without names";
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace pagewright
