/*
 * Builds the in-memory catalog from the system tables. Build reads the boot page, then walks each
 * system table in a fixed order, and each walk appends its rows to one of the catalog's vectors.
 * Whether sysschobjs yields objects decides between the SQL Server 2000 layout and the later one,
 * and that choice selects every walk after it. Foreign keys come from object references or
 * sysreferences, and are then named from objects and column rows. The boot identity is inferred
 * when the boot page can't be read. RebuildIndexes then maps keys to vector positions, so it must
 * run again after any vector changes.
 */
#include "catalog/database_catalog.h"

#include <algorithm>
#include <map>

#include <unordered_map>

#include "catalog/system_tables.h"
#include "pagestore/boot_page.h"

namespace pagewright {

namespace {

// Object ids of the system tables, by their header object id.
constexpr int32_t kSysfiles1 = 8;
constexpr int32_t kSysclsobjs = 64;
constexpr int32_t kSysschobjs = 34;
constexpr int32_t kLegacySysobjects = 1;
constexpr int32_t kSysallocunits = 7;
constexpr int32_t kLegacySysallocations = 99;
constexpr int32_t kSysrowsets = 5;
constexpr int32_t kLegacySysindexes = 2;
constexpr int32_t kSyscolpars = 41;
constexpr int32_t kSyscolparsMore = 2187;
constexpr int32_t kLegacySyscolumns = 3;
constexpr int32_t kSysscalartypes = 50;
constexpr int32_t kSysrscols = 3;
constexpr int32_t kSyssingleobjrefs = 74;
constexpr int32_t kSysidxstats = 54;
constexpr int32_t kSysiscols = 55;
constexpr int32_t kOldRowsetColumns = 13;
constexpr int32_t kOldRowsetColumnExtras = 4;
constexpr int32_t kLegacySystypes = 4;
constexpr int32_t kLegacySysreferences = 14;

// Fills the table, column and constraint names of every foreign key column
// pair from the objects and the given column rows (modern or legacy; both
// carry objectId, columnId and name). Where ids repeat, the last row wins.
template <typename ColumnRows>
void NameForeignKeys(DatabaseCatalog& c, const ColumnRows& columns) {
  // The id fills the high 32 bits and the sub id the low 32 bits as unsigned, so a negative sub id
  // can't spill into the id: id 5, sub -1 gives 0x00000005FFFFFFFF.
  auto key = [](int32_t id, int32_t sub) { return (static_cast<int64_t>(id) << 32) ^ static_cast<uint32_t>(sub); };
  std::unordered_map<int32_t, const CatalogObject*> objectById;
  for (const auto& o : c.objects) objectById[o.id] = &o;
  std::unordered_map<int64_t, const typename ColumnRows::value_type*> columnById;
  for (const auto& col : columns) columnById[key(col.objectId, col.columnId)] = &col;
  // Pairs whose ids match no row keep empty names and a zero constraint status.
  for (auto& fk : c.foreignKeyColumns) {
    if (auto it = objectById.find(fk.parentTableId); it != objectById.end()) fk.parentTableName = it->second->name;
    if (auto it = objectById.find(fk.referencedTableId); it != objectById.end())
      fk.referencedTableName = it->second->name;
    if (auto it = objectById.find(fk.constraintId); it != objectById.end()) {
      fk.constraintName = it->second->name;
      fk.constraintStatus = it->second->status;
    }
    if (auto it = columnById.find(key(fk.parentTableId, fk.parentColumnId)); it != columnById.end())
      fk.parentColumnName = it->second->name;
    if (auto it = columnById.find(key(fk.referencedTableId, fk.referencedColumnId)); it != columnById.end())
      fk.referencedColumnName = it->second->name;
  }
}

void AssembleForeignKeys(DatabaseCatalog& c, const ReadContext& state) {
  if (state.StopRequested()) return;
  for (const auto& o : c.objects) {
    // Child objects start with zero referenced object and index; the references below fill them
    // in.
    if (o.schemaClass == 0 && o.parentClass == 1) {
      c.childObjects.push_back(
          ChildObject{o.name, o.id, 0, o.schemaId, o.parentObjectId, 0, o.typeCode, o.objectProperty});
    }
  }
  // Child objects by id, in list order.
  std::unordered_map<int32_t, std::vector<size_t>> childById;
  // Lists of positions per id, since one id can appear more than once.
  for (size_t i = 0; i < c.childObjects.size(); ++i) childById[c.childObjects[i].objectId].push_back(i);
  for (const auto& ref : c.objectReferences) {
    // Only references to a whole object are used here; column-level references are paired below.
    if (ref.dependentSubId != 0) continue;
    auto it = childById.find(ref.dependentId);
    if (it == childById.end()) continue;
    for (size_t i : it->second) {
      ChildObject& child = c.childObjects[i];
      bool applied = false;
      if (ref.refClass == kRefConstraintReference) {
        child.referencedObjectId = ref.independentId;
        applied = true;
      }
      if (ref.refClass == kRefReferencedTable) {
        child.parentObjectId = ref.independentId;
        child.referencedIndexId = ref.independentSubId;
        applied = true;
      }
      // A copy is pushed for each reference applied, taken after the in-place update, so a child
      // with both kinds of reference appears twice and the second copy carries both values.
      if (applied) c.referencingChildObjects.push_back(child);
    }
  }
  // Column pairs: a class-28 reference (constraint column -> parent column)
  // and a class-29 reference of the same constraint column (-> referenced
  // column).
  std::unordered_map<int64_t, std::vector<size_t>> referenced;
  auto key = [](int32_t id, int32_t sub) { return (static_cast<int64_t>(id) << 32) ^ static_cast<uint32_t>(sub); };
  // Class-29 references are indexed by constraint and column so each class-28 reference finds its
  // partners without a nested scan.
  for (size_t i = 0; i < c.objectReferences.size(); ++i) {
    const auto& b = c.objectReferences[i];
    if (b.refClass == kRefReferencedColumn) referenced[key(b.dependentId, b.dependentSubId)].push_back(i);
  }
  for (const auto& a : c.objectReferences) {
    if (a.refClass != kRefForeignKeyColumn) continue;
    auto it = referenced.find(key(a.dependentId, a.dependentSubId));
    if (it == referenced.end()) continue;
    // Each class-28 reference is paired with every class-29 reference of the same constraint
    // column; the key ordinal is that shared sub id.
    for (size_t j : it->second) {
      const auto& b = c.objectReferences[j];
      ForeignKeyColumn fk;
      fk.constraintId = a.dependentId;
      fk.keyOrdinal = a.dependentSubId;
      fk.parentTableId = a.independentId;
      fk.parentColumnId = a.independentSubId;
      fk.referencedTableId = b.independentId;
      fk.referencedColumnId = b.independentSubId;
      c.foreignKeyColumns.push_back(fk);
    }
  }
  NameForeignKeys(c, c.columns);
}

// Names of SQL Server 2000 foreign keys: objects and legacy column rows.
void NameLegacyForeignKeys(DatabaseCatalog& c) { NameForeignKeys(c, c.legacyColumns); }

// A destroyed boot page leaves the release and the collation to what the
// rest of the file holds: the layout of the system tables tells SQL Server
// 2000 from later releases, and the collation every character column
// records in the catalog is, in nearly every database, the database's own
// for most of them (a column created without COLLATE takes it). The most
// common id the collation table knows is taken; both are marked inferred.
void InferIdentity(DatabaseCatalog& c, const CollationChoice& choice) {
  BootIdentity& id = *c.identity;
  if (!c.objects.empty()) {  // with no catalog left the layout says nothing
    id.versionText = c.legacyCatalog ? " SQL Server 2000" : " SQL Server 2005 or later";
    id.versionInferred = true;
  }
  // Collation is inferred only when auto-detection is on, a collation table is given, and the boot
  // page gave no collation.
  if (!choice.autoDetect || choice.table == nullptr || id.collation.found) return;
  std::map<int64_t, size_t> counts;
  auto count = [&](int32_t collationId) {
    // Ids of zero or less, including the unread default -1, are not counted. An id the table lacks
    // is retried with only its low 16 bits.
    if (collationId <= 0) return;
    const int64_t key = collationId;
    if (choice.table->count(key) != 0)
      ++counts[key];
    else if (choice.table->count(key & 0xFFFF) != 0)
      ++counts[key & 0xFFFF];
  };
  for (const auto& col : c.columns) count(col.collationId);
  for (const auto& col : c.legacyColumns) count(col.collationId);
  if (counts.empty()) return;
  // `max_element` keeps the first of equal counts, and the map is ordered by id, so a tie goes to
  // the lowest id.
  auto best = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  // `at` can't throw: every counted key was found in the table.
  const CollationEntry& entry = choice.table->at(best->first);
  id.collationId = best->first;
  id.collation = DatabaseCollation{true, best->first, entry.codePage};
  id.collationName = entry.name;
  id.collationInferred = true;
}

}  // namespace

std::unique_ptr<DatabaseCatalog> DatabaseCatalog::Build(DatabaseReader& reader, const ReadContext& context,
                                                        const CollationChoice& collation) {
  auto c = std::make_unique<DatabaseCatalog>();
  c->database = &reader;
  // The catalog is read from the old file; the layout decision below
  // changes how the rest of its records are read.
  ReadContext state = context;
  // Every catalog page is read from the old file, whatever the caller's source.
  state.source = PageSource::kOldFile;
  state.legacyCatalog = context.legacyCatalog;
  WalkContext ctx{reader, state, c->repairCounter};

  c->identity = ReadBootPage(reader, state, collation);
  // Without a boot identity the database name is left empty.
  reader.databaseName = c->identity ? c->identity->databaseName : std::string();
  // The boot page's collation is used to read every catalog row after it.
  if (c->identity) state.collation = c->identity->collation;

  if (!state.StopRequested()) {
    SystemTableWalk(ctx, kSysfiles1, false, [&](const CDataPage& p) { ReadDatabaseFiles(p, state, c->databaseFiles); });
  }
  // Secondary files are resolved from sysfiles1 before any other system table is walked.
  reader.ResolveSecondaryFiles(state, c->databaseFiles);
  SystemTableWalk(ctx, kSysclsobjs, false, [&](const CDataPage& p) { ReadClassObjects(p, c->classObjects); });

  // With an empty page map the objects are not read, and the legacy flag stays as the caller set
  // it.
  if (!reader.objectPageMap.empty()) {
    // The counter that `ctx` refers to is zeroed before and after each walk that uses it, so none
    // of these walks starts from a count left by another.
    c->repairCounter = 0;
    SystemTableWalk(ctx, kSysschobjs, false,
                    [&](const CDataPage& p) { ReadObjects(p, ctx, c->classObjects, false, c->objects); });
    // No sysschobjs objects means the catalog is read in the SQL Server 2000 layout, starting with
    // sysobjects.
    if (c->objects.empty()) {
      state.legacyCatalog = true;
      SystemTableWalk(ctx, kLegacySysobjects, false,
                      [&](const CDataPage& p) { ReadObjects(p, ctx, c->classObjects, true, c->objects); });
    } else {
      state.legacyCatalog = false;
    }
    c->repairCounter = 0;
  }
  const bool legacy = state.legacyCatalog;
  c->legacyCatalog = legacy;

  if (!state.StopRequested()) {
    // Allocation units come from a different system table in the 2000 layout; sysrowsets is walked
    // in both layouts.
    SystemTableWalk(ctx, legacy ? kLegacySysallocations : kSysallocunits, false,
                    [&](const CDataPage& p) { ReadAllocationUnits(p, state, c->allocationUnits); });
  }
  SystemTableWalk(ctx, kSysrowsets, false, [&](const CDataPage& p) { ReadRowsets(p, state, c->rowsets); });

  if (!legacy) {
    c->repairCounter = 0;
    SystemTableWalk(ctx, kSyscolpars, false, [&](const CDataPage& p) { ReadColumns(p, ctx, c->columns); });
    // The second column table appends to the same column vector.
    SystemTableWalk(ctx, kSyscolparsMore, false, [&](const CDataPage& p) { ReadColumns(p, ctx, c->columns); });
    c->repairCounter = 0;
  } else {
    SystemTableWalk(ctx, kLegacySysindexes, true, [&](const CDataPage& p) {
      ReadLegacyIndexes(p, state, c->legacyIndexMap);
      ReadLegacyIndexKeys(p, state, c->legacyIndexKeys);
    });
    for (const auto& [objectId, row] : c->legacyIndexMap) {
      // Only clustered index rows (index id 1) of objects above 100 become tables; a table's name
      // stays empty when no object row has its id.
      if (objectId <= 100 || row.indexId != 1) continue;
      LegacyTable table;
      table.objectId = objectId;
      for (const auto& o : c->objects) {
        if (o.id == objectId) {
          table.name = o.name;
          break;
        }
      }
      c->legacyTables.push_back(std::move(table));
    }
    std::unordered_map<int32_t, std::vector<size_t>> tableById;
    for (size_t i = 0; i < c->legacyTables.size(); ++i) tableById[c->legacyTables[i].objectId].push_back(i);
    c->repairCounter = 0;
    SystemTableWalk(ctx, kLegacySyscolumns, false, [&](const CDataPage& p) {
      size_t before = c->legacyColumns.size();
      ReadLegacyColumns(p, ctx, c->legacyColumns);
      // Only columns added by this page are attached to their tables. A column's type status
      // marker is set to 0 when bit 0 of its type status is set, and only for a column whose table
      // is known.
      for (size_t i = before; i < c->legacyColumns.size(); ++i) {
        auto& col = c->legacyColumns[i];
        auto it = tableById.find(col.objectId);
        if (it == tableById.end()) continue;
        for (size_t t : it->second) {
          c->legacyTables[t].columns.push_back(LegacyTableColumn{col.name, col.columnOrder, col.typeStatus});
          if ((col.typeStatus & 1) != 0) col.typeStatusMarker = 0;
        }
      }
    });
    c->repairCounter = 0;
  }

  // sysscalartypes is walked in both layouts, and the 2000 layout then appends systypes rows to
  // the same vector.
  SystemTableWalk(ctx, kSysscalartypes, false, [&](const CDataPage& p) { ReadScalarTypes(p, state, c->scalarTypes); });
  if (legacy) {
    // SQL Server 2000 keeps its types in systypes and its foreign keys in
    // sysreferences.
    SystemTableWalk(ctx, kLegacySystypes, false,
                    [&](const CDataPage& p) { ReadLegacyScalarTypes(p, state, c->scalarTypes); });
    SystemTableWalk(ctx, kLegacySysreferences, true,
                    [&](const CDataPage& p) { ReadLegacyReferences(p, state, c->foreignKeyColumns); });
    NameLegacyForeignKeys(*c);
  }

  if (!legacy) {
    SystemTableWalk(ctx, kSysrscols, false, [&](const CDataPage& p) { ReadRowsetColumns(p, state, c->rowsetColumns); });
    SystemTableWalk(ctx, kSyssingleobjrefs, true,
                    [&](const CDataPage& p) { ReadObjectReferences(p, state, c->objectReferences); });
    SystemTableWalk(ctx, kSysidxstats, false, [&](const CDataPage& p) { ReadIndexes(p, state, c->indexes); });
    SystemTableWalk(ctx, kSysiscols, false, [&](const CDataPage& p) { ReadIndexColumns(p, state, c->indexColumns); });
    if (!state.StopRequested()) {
      SystemTableWalk(ctx, kOldRowsetColumns, false,
                      [&](const CDataPage& p) { ReadOldRowsetColumns(p, state, c->oldRowsetColumns); });
    }
    SystemTableWalk(ctx, kOldRowsetColumnExtras, false,
                    [&](const CDataPage& p) { ReadOldRowsetColumnExtras(p, state, c->oldRowsetColumnExtras); });
    AssembleForeignKeys(*c, state);
  }
  // Inference runs only when a boot identity exists but its page was unreadable.
  if (c->identity && !c->identity->bootPageReadable()) InferIdentity(*c, collation);
  // The indexes are built last, once every vector is filled.
  c->RebuildIndexes();
  return c;
}

void DatabaseCatalog::RebuildIndexes() {
  // Starting from empty maps drops positions left from the vectors' earlier contents.
  index_ = Indexes();
  for (size_t i = 0; i < objects.size(); ++i) {
    index_.objectsByName[objects[i].name].push_back(i);
    index_.objectsByParent[objects[i].parentObjectId].push_back(i);
  }
  // Column rows are keyed by their object id with kObjectIdMask applied; the other maps use their
  // ids as stored.
  for (size_t i = 0; i < columns.size(); ++i) index_.columnsByObject[columns[i].objectId & kObjectIdMask].push_back(i);
  for (size_t i = 0; i < legacyColumns.size(); ++i)
    index_.legacyColumnsByObject[legacyColumns[i].objectId & kObjectIdMask].push_back(i);
  for (size_t i = 0; i < rowsets.size(); ++i) index_.rowsetsByObject[rowsets[i].objectId].push_back(i);
  for (size_t i = 0; i < allocationUnits.size(); ++i) {
    index_.allocationUnitsByOwner[allocationUnits[i].ownerId].push_back(i);
    index_.allocationUnitsById[allocationUnits[i].allocationUnitId].push_back(i);
  }
  for (size_t i = 0; i < rowsetColumns.size(); ++i) index_.rowsetColumnsByRowset[rowsetColumns[i].rowsetId].push_back(i);
  for (size_t i = 0; i < oldRowsetColumns.size(); ++i)
    index_.oldRowsetColumnsByRowset[oldRowsetColumns[i].rowsetId].push_back(i);
  for (size_t i = 0; i < oldRowsetColumnExtras.size(); ++i)
    index_.oldRowsetColumnExtrasByRowset[oldRowsetColumnExtras[i].rowsetId].push_back(i);
  for (size_t i = 0; i < indexes.size(); ++i) index_.indexesByObject[indexes[i].objectId].push_back(i);
  for (size_t i = 0; i < indexColumns.size(); ++i) index_.indexColumnsByObject[indexColumns[i].objectId].push_back(i);
  for (size_t i = 0; i < foreignKeyColumns.size(); ++i)
    index_.foreignKeysByParentTable[foreignKeyColumns[i].parentTableId].push_back(i);
  for (size_t i = 0; i < legacyIndexKeys.size(); ++i)
    index_.legacyIndexKeysByObject[legacyIndexKeys[i].objectId].push_back(i);
}

// Resets every field, the indexes included, but keeps the reader pointer.
void DatabaseCatalog::Clear() {
  DatabaseReader* keep = database;
  *this = DatabaseCatalog();
  database = keep;
}

}  // namespace pagewright
