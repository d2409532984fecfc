#include "export/schema_script.h"

#include "catalog/table_layouts.h"

#include <algorithm>
#include <map>
#include <set>

#include "export/export_run.h"
#include "export/export_writer.h"
#include "records/value_format.h"
#include "scripts/module_text.h"

namespace pagewright {

namespace {

std::string TypeName(const ColumnDescriptor& c) { return AsciiLower(c.typeText.substr(0, c.typeText.find('('))); }

bool IsCharacterType(const std::string& typeName) {
  for (const char* t : {"char", "varchar", "text", "nchar", "nvarchar", "ntext"})
    if (typeName == t) return true;
  return false;
}

// The collation.txt row of a column's collation id; null when it has none.
const CollationEntry* CollationOf(const SchemaSource& source, int32_t collationId) {
  if (source.collations == nullptr) return nullptr;
  auto it = source.collations->find(collationId);
  return it == source.collations->end() || it->second.name.empty() ? nullptr : &it->second;
}

// A constraint's own name, without the schema the catalog puts in front.
std::string BareConstraintName(const std::string& name, const std::string& schema) {
  if (!schema.empty() && name.size() > schema.size() + 1 && name.compare(0, schema.size() + 1, schema + ".") == 0)
    return name.substr(schema.size() + 1);
  return name;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// sysidxstats: index types, and status bits of the indexes that key
// constraints own or that only hold statistics.
constexpr uint8_t kClusteredIndex = 1;
constexpr uint8_t kNonclusteredIndex = 2;
constexpr int32_t kIndexIsUnique = 0x8;
constexpr int32_t kIndexOfPrimaryKey = 0x20;
constexpr int32_t kIndexOfUniqueConstraint = 0x40;

// sysindexes (2000) status bits: unique; statistics or hypothetical
// (no index); owned by a primary key or unique constraint. Index ids past
// 250 hold text and image data.
constexpr int32_t kLegacyIndexIsUnique = 0x2;
constexpr int32_t kLegacyIndexStatistics = 0x60;
constexpr int32_t kLegacyIndexOfConstraint = 0x1800;
constexpr int16_t kLastLegacyIndexId = 250;

// sysschobjs status bits of a foreign key. 0x400: created WITH NOCHECK
// (the rows were not checked against it). 0x4000 alone in its pair of bits:
// ON DELETE CASCADE; the pair's other values are left unread.
constexpr int32_t kForeignKeyNotTrusted = 0x400;
constexpr int32_t kForeignKeyDeleteActionBits = 0xC000;
constexpr int32_t kForeignKeyDeleteCascade = 0x4000;

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string out = "(";
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + Bracketed(columns[i]);
  return out + ")";
}

// The index of a table by its name (a key constraint's index has the
// constraint's name); null when none is recorded.
const IndexRow* IndexNamed(const DatabaseCatalog& catalog, int32_t tableId, const std::string& name) {
  for (const IndexRow& x : catalog.indexes)
    if (x.objectId == tableId && x.name == name) return &x;
  return nullptr;
}

// "CLUSTERED" or "NONCLUSTERED" for the index behind a key constraint, as
// stored (sysidxstats type 1 or 2; SQL Server 2000: index id 1 is the
// clustered one); empty when the index is not found.
std::string Clustering(const DatabaseCatalog& catalog, int32_t tableId, const std::string& constraint) {
  if (const IndexRow* x = IndexNamed(catalog, tableId, constraint))
    return x->indexType == kClusteredIndex ? "CLUSTERED" : x->indexType == kNonclusteredIndex ? "NONCLUSTERED" : "";
  for (const LegacyIndexKeys& x : catalog.legacyIndexKeys)
    if (x.objectId == tableId && x.name == constraint) return x.indexId == 1 ? "CLUSTERED" : "NONCLUSTERED";
  return {};
}

// N'text' with its quotes doubled.
std::string UnicodeLiteral(const std::string& text) {
  std::string out = "N'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

std::string DeclaredType(const ColumnDescriptor& c) {
  const std::string name = TypeName(c);
  const int32_t length = DeclaredLengthOf(c.typeText);
  auto sized = [&](int32_t units) { return name + "(" + (length < 0 ? std::string("max") : std::to_string(units)) + ")"; };
  if (c.typeIndex == kTypeHierarchyid) return "hierarchyid";
  if (name == "nvarchar" || name == "nchar") return sized(length / 2);
  if (name == "varchar" || name == "char" || name == "varbinary" || name == "binary") return sized(length);
  if (name == "decimal" || name == "numeric")
    return name + "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
  if (name == "datetime2" || name == "time" || name == "datetimeoffset") return name + "(" + std::to_string(c.scale) + ")";
  // A type the catalog does not name (CLR types): what its values are
  // stored as.
  if (name.empty()) return "varbinary(max)";
  return name;
}

std::string QuotedTableName(const TableEntry& t) {
  return t.schema.empty() ? Bracketed(t.bareName) : Bracketed(t.schema) + "." + Bracketed(t.bareName);
}

SchemaSource LoadSchemaSource(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog) {
  SchemaSource s;
  s.catalog = &catalog;
  // Module text lives in system tables: read from the backup file as the
  // scan reads it.
  ReadContext modules = read;
  modules.source = PageSource::kOldFile;
  modules.showDeleted = false;
  RetrieveModuleValues(reader, modules, catalog, s.modules, ModuleTableColumns(catalog), nullptr);
  s.codePage = read.collation.codePage;
  s.collations = read.collations;
  return s;
}

namespace {

// A salvaged table's statement from its layout: where it was found and how
// its layout was, then its columns as the layout declares them.
std::string SalvagedTableScript(const TableEntry& table, bool deletedColumn) {
  const SalvagedTable& s = *table.salvaged;
  const std::string layout = LayoutNote(s.layout);
  std::string out = "-- Salvaged from allocation unit " + std::to_string(s.allocationUnitId) + " (" +
                    std::to_string(s.pages.size()) + " pages); layout: " +
                    (layout.empty() ? std::string(LayoutSourceText(s.layout.source)) : layout) + ".\n";
  if (!s.note.empty()) out += "-- " + s.note + ".\n";
  out += "CREATE TABLE " + QuotedTableName(table) + " (\n";
  bool first = true;
  for (const ColumnDescriptor& c : s.layout.columns) {
    if (c.name.empty() || c.physicalColumnId == kNotStoredColumn) continue;
    out += first ? "  " : ",\n  ";
    first = false;
    out += Bracketed(c.name) + " " + DeclaredType(c);
    if (!c.identityText.empty()) {
      std::string identity = c.identityText;
      std::transform(identity.begin(), identity.end(), identity.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      out += " " + identity;
    }
    out += c.nullable ? " NULL" : " NOT NULL";
  }
  if (deletedColumn) out += std::string(first ? "  " : ",\n  ") + Bracketed(kDeletedColumn) + " bit NOT NULL";
  return out + "\n);\n";
}

}  // namespace

std::string CreateTableScript(const SchemaSource& source, const TableEntry& table,
                              std::vector<std::string>* computedColumns, bool deletedColumn,
                              bool provenanceColumns) {
  const DatabaseCatalog& catalog = *source.catalog;
  const LoadedDetails loaded = LoadObjectDetails(catalog, table.name, "U ", {});
  // A salvaged table is declared as its layout is, unless it is a catalog
  // table read from the unit found for it with the catalog's own columns.
  if (table.salvaged &&
      (loaded.details.currentObject.id < 0 || table.salvaged->layout.source != LayoutSource::kCatalog))
    return SalvagedTableScript(table, deletedColumn);
  const ObjectDetails& details = loaded.details;
  std::vector<ColumnDescriptor> columns = loaded.descriptors;
  for (const ColumnDescriptor& c : CatalogLayout(catalog, details, loaded.descriptors).columns)
    if (std::none_of(columns.begin(), columns.end(), [&](const ColumnDescriptor& d) { return d.columnId == c.columnId; }))
      columns.push_back(c);
  const int32_t tableId = details.currentObject.id;
  auto moduleText = [&](int32_t id) { return Trimmed(ModuleTextFor(std::to_string(id), source.modules, source.codePage)); };

  // Defaults by column name, checks and unique keys of the table.
  std::map<std::string, std::pair<std::string, std::string>> defaults;  // column -> name, expression
  std::vector<std::pair<std::string, std::string>> checks;
  for (const CatalogObject& o : catalog.objects) {
    if (o.parentObjectId != tableId || o.id < 0) continue;
    if (o.typeCode == "D ") {
      std::string column;
      for (const auto& c : catalog.columns)
        if (c.defaultObjectId == o.id && (c.objectId & kObjectIdMask) == (tableId & kObjectIdMask)) column = c.name;
      for (const auto& c : catalog.legacyColumns)
        if (c.defaultObjectId == static_cast<int16_t>(o.id) && c.objectId == tableId) column = c.name;
      const std::string text = moduleText(o.id);
      if (!column.empty() && !text.empty()) defaults[column] = {BareConstraintName(o.name, table.schema), text};
    } else if (o.typeCode == "C ") {
      const std::string text = moduleText(o.id);
      if (!text.empty()) checks.emplace_back(BareConstraintName(o.name, table.schema), text);
    }
  }

  std::string out = "CREATE TABLE " + QuotedTableName(table) + " (\n";
  std::string notes;  // comments before the statement on columns declared otherwise than stored
  bool first = true;
  std::vector<std::string> declared;
  for (const ColumnDescriptor& c : columns) {
    if (c.name.empty()) continue;
    const bool stored = c.physicalColumnId != kNotStoredColumn;
    // A computed column is declared by its expression (PERSISTED when its
    // values are stored). Without the expression a stored one is declared
    // by its type so its values still have a place; an unstored one has
    // nothing to declare.
    const std::string expression = c.computed ? ComputedColumnTextFor(tableId, c.columnId, source.modules, source.codePage)
                                              : std::string();
    if (!stored && expression.empty()) continue;
    out += first ? "  " : ",\n  ";
    first = false;
    declared.push_back(c.name);
    if (!expression.empty()) {
      if (computedColumns != nullptr) computedColumns->push_back(c.name);
      out += Bracketed(c.name) + " AS " + Trimmed(expression);
      if (stored) out += c.nullable ? " PERSISTED" : " PERSISTED NOT NULL";
      continue;
    }
    out += Bracketed(c.name) + " " + DeclaredType(c);
    // Each character column names its collation: the server's default code
    // page may be another, and text in the column's own would be lost.
    if (IsCharacterType(TypeName(c))) {
      if (const CollationEntry* collation = CollationOf(source, c.collationId)) {
        out += " COLLATE " + collation->name;
      } else {
        notes += "-- " + Bracketed(c.name) + " declared without COLLATE: its collation id " +
                 std::to_string(c.collationId) + " is not in collation.txt.\n";
      }
    }
    if (!c.identityText.empty()) {
      std::string identity = c.identityText;  // "identity(1,1)"
      std::transform(identity.begin(), identity.end(), identity.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      out += " " + identity;
      if (c.identityNotForReplication) out += " NOT FOR REPLICATION";
    }
    // A column whose place in the records is lost has only NULLs to insert.
    const bool unplaced = c.physicalColumnId == kUnplacedColumn;
    if (unplaced && !c.nullable)
      notes += "-- " + Bracketed(c.name) + " declared NULL: the catalog gives no place for its values in the records.\n";
    out += c.nullable || unplaced ? " NULL" : " NOT NULL";
    if (auto d = defaults.find(c.name); d != defaults.end())
      out += " CONSTRAINT " + Bracketed(d->second.first) + " DEFAULT " + d->second.second;
  }
  if (deletedColumn) {
    out += std::string(first ? "  " : ",\n  ") + Bracketed(kDeletedColumn) + " bit NOT NULL";
    first = false;
  }
  if (provenanceColumns) {
    out += std::string(first ? "  " : ",\n  ") + Bracketed(kPageColumn) + " varchar(24) NOT NULL,\n  " +
           Bracketed(kSlotColumn) + " int NOT NULL,\n  " + Bracketed(kDamageColumn) + " varchar(200) NULL";
    first = false;
  }
  // A key over a column the statement cannot declare would fail the whole
  // statement: it is named in a comment instead.
  auto allDeclared = [&](const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& n) { return std::find(declared.begin(), declared.end(), n) != declared.end(); });
  };
  std::string leftOut;
  for (const TableKey& key : TableKeys(catalog, details, table)) {
    if (!allDeclared(key.columns)) {
      if (!key.name.empty())
        leftOut += "-- " + Bracketed(key.name) + " left out: its columns " + ColumnList(key.columns) + " are not all declared.\n";
      continue;
    }
    out += ",\n  ";
    if (!key.name.empty()) out += "CONSTRAINT " + Bracketed(key.name) + " ";
    out += key.primary ? "PRIMARY KEY" : "UNIQUE";
    if (!key.name.empty() && !key.clustering.empty()) out += " " + key.clustering;
    out += " " + ColumnList(key.columns);
  }
  for (const auto& [name, text] : checks) out += ",\n  CONSTRAINT " + Bracketed(name) + " CHECK " + text;
  out += "\n);\n";
  return notes + leftOut + out;
}

std::vector<TableKey> TableKeys(const DatabaseCatalog& catalog, const ObjectDetails& details, const TableEntry& table) {
  const int32_t tableId = details.currentObject.id;
  std::vector<std::string> primary;
  for (const PrimaryKeyColumnEntry& k : details.primaryKeyColumns)
    if (std::find(primary.begin(), primary.end(), k.columnName) == primary.end()) primary.push_back(k.columnName);
  std::vector<TableKey> out;
  bool named = false;  // the primary key came with its constraint
  for (const ConstraintEntry& con : details.tableConstraints) {
    if ((!con.isPrimaryKey && !con.isUnique) || (con.isPrimaryKey && named)) continue;
    if (con.isPrimaryKey) named = true;
    TableKey key;
    key.name = BareConstraintName(con.name, table.schema);
    key.primary = con.isPrimaryKey != 0;
    key.columns = key.primary ? primary : KeyColumnsOfConstraint(catalog, details, tableId, key.name);
    if (key.columns.empty()) continue;
    key.clustering = Clustering(catalog, tableId, key.name);
    out.push_back(std::move(key));
  }
  if (!named && !primary.empty()) out.push_back(TableKey{{}, true, {}, primary});
  return out;
}

bool TableIndex::Complete() const {
  auto named = [](const std::vector<std::string>& names) {
    return std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); });
  };
  return !keys.empty() && named(keys) && named(included);
}

std::vector<TableIndex> TableIndexes(const DatabaseCatalog& catalog, const TableEntry& table) {
  const LoadedDetails loaded = LoadObjectDetails(catalog, table.name, "U ", {});
  const int32_t tableId = loaded.details.currentObject.id;
  auto columnName = [&](int32_t columnId) -> std::string {
    for (const ColumnDescriptor& c : loaded.descriptors)
      if (c.columnId == columnId) return c.name;
    return {};
  };
  auto names = [&](const auto& ids) {
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(columnName(id));
    return out;
  };
  std::vector<TableIndex> out;
  for (const IndexRow& x : catalog.indexes) {
    if (x.objectId != tableId || x.indexId < 1 || x.name.empty()) continue;
    if (x.indexType != kClusteredIndex && x.indexType != kNonclusteredIndex) continue;  // heap, statistics, xml, spatial
    if ((x.status & (kIndexOfPrimaryKey | kIndexOfUniqueConstraint)) != 0) continue;     // declared with the table
    // sysiscols: key columns carry their key ordinal (1, 2, ...), included
    // columns 0.
    std::vector<const IndexColumnRow*> keyRows, includedRows;
    for (const IndexColumnRow& ic : catalog.indexColumns)
      if (ic.objectId == tableId && ic.indexId == x.indexId) (ic.firstTiny > 0 ? keyRows : includedRows).push_back(&ic);
    std::stable_sort(keyRows.begin(), keyRows.end(), [](auto* a, auto* b) { return a->firstTiny < b->firstTiny; });
    std::stable_sort(includedRows.begin(), includedRows.end(), [](auto* a, auto* b) { return a->columnOrdinal < b->columnOrdinal; });
    std::vector<int32_t> keys, included;
    for (const IndexColumnRow* ic : keyRows) keys.push_back(ic->property);
    for (const IndexColumnRow* ic : includedRows) included.push_back(ic->property);
    out.push_back(TableIndex{x.name, (x.status & kIndexIsUnique) != 0, x.indexType == kClusteredIndex, names(keys),
                             names(included)});
  }
  // SQL Server 2000: sysindexes rows; index id 1 is the clustered index.
  for (const LegacyIndexKeys& x : catalog.legacyIndexKeys) {
    if (x.objectId != tableId || x.indexId < 1 || x.indexId > kLastLegacyIndexId || x.name.empty()) continue;
    if ((x.status & (kLegacyIndexStatistics | kLegacyIndexOfConstraint)) != 0) continue;
    out.push_back(TableIndex{x.name, (x.status & kLegacyIndexIsUnique) != 0, x.indexId == 1,
                             names(DeclaredLegacyKeyColumns(catalog, x)), {}});
  }
  return out;
}

std::vector<std::string> IndexScripts(const SchemaSource& source, const TableEntry& table) {
  std::vector<std::string> out;
  for (const TableIndex& x : TableIndexes(*source.catalog, table)) {
    if (!x.Complete()) {
      out.push_back("-- " + Bracketed(x.name) + " left out: its columns are not all known.\n");
      continue;
    }
    std::string text = std::string("CREATE ") + (x.unique ? "UNIQUE " : "") + (x.clustered ? "CLUSTERED" : "NONCLUSTERED") +
                       " INDEX " + Bracketed(x.name) + " ON " + QuotedTableName(table) + " " + ColumnList(x.keys);
    if (!x.included.empty()) text += " INCLUDE " + ColumnList(x.included);
    out.push_back(text + ";\n");
  }
  return out;
}

std::vector<ForeignKey> ForeignKeys(const DatabaseCatalog& catalog, const std::vector<TableEntry>& tables) {
  std::map<std::string, const TableEntry*> byName;
  for (const auto& t : tables) byName[t.name] = &t;
  // Column pairs by constraint, in key order.
  std::map<int32_t, std::vector<const ForeignKeyColumn*>> keys;
  for (const ForeignKeyColumn& fk : catalog.foreignKeyColumns)
    if (byName.count(fk.parentTableName) != 0) keys[fk.constraintId].push_back(&fk);
  std::vector<ForeignKey> out;
  for (auto& [id, pairs] : keys) {
    std::stable_sort(pairs.begin(), pairs.end(), [](auto* a, auto* b) { return a->keyOrdinal < b->keyOrdinal; });
    ForeignKey key;
    key.table = byName[pairs[0]->parentTableName];
    key.name = BareConstraintName(pairs[0]->constraintName, key.table->schema);
    for (const auto* p : pairs) {
      key.columns.push_back(p->parentColumnName);
      key.referencedColumns.push_back(p->referencedColumnName);
    }
    key.referencedName = pairs[0]->referencedTableName;
    if (auto r = byName.find(key.referencedName); r != byName.end()) key.referenced = r->second;
    const int32_t status = catalog.legacyCatalog ? 0 : pairs[0]->constraintStatus;
    key.notTrusted = (status & kForeignKeyNotTrusted) != 0;
    key.deleteCascade = (status & kForeignKeyDeleteActionBits) == kForeignKeyDeleteCascade;
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<std::string> ForeignKeyScripts(const SchemaSource& source, const std::vector<TableEntry>& tables,
                                           bool noCheck) {
  std::vector<std::string> out;
  for (const ForeignKey& key : ForeignKeys(*source.catalog, tables)) {
    const std::string referenced = key.referenced ? QuotedTableName(*key.referenced) : BracketedName(key.referencedName);
    std::string text = "ALTER TABLE " + QuotedTableName(*key.table) +
                       (noCheck || key.notTrusted ? " WITH NOCHECK ADD " : " ADD ");
    if (!key.name.empty()) text += "CONSTRAINT " + Bracketed(key.name) + " ";
    text += "FOREIGN KEY " + ColumnList(key.columns) + " REFERENCES " + referenced + " " + ColumnList(key.referencedColumns);
    if (key.deleteCascade) text += " ON DELETE CASCADE";
    out.push_back(text + ";\n");
  }
  return out;
}

std::string SchemaCreationScript(const std::string& schema) {
  return "IF SCHEMA_ID(" + UnicodeLiteral(schema) + ") IS NULL EXEC(" +
         UnicodeLiteral("CREATE SCHEMA " + Bracketed(schema)) + ");\n";
}

std::vector<ModuleScript> ModuleScripts(const SchemaSource& source, const std::vector<TableEntry>* triggersOf) {
  std::vector<std::vector<std::string>> order = {{"FN", "IF", "TF"}, {"V "}, {"P "}, {"TR"}};
  if (triggersOf != nullptr) order = {{"TR"}};
  std::set<int32_t> parents;
  if (triggersOf != nullptr)
    for (const CatalogObject& o : source.catalog->objects)
      if (o.typeCode == "U " && std::any_of(triggersOf->begin(), triggersOf->end(),
                                            [&](const TableEntry& t) { return t.name == o.name; }))
        parents.insert(o.id);
  std::vector<ModuleScript> out;
  for (const auto& codes : order) {
    std::vector<const CatalogObject*> objects;
    for (const CatalogObject& o : source.catalog->objects)
      if (o.id > 0 && std::find(codes.begin(), codes.end(), o.typeCode) != codes.end() &&
          (triggersOf == nullptr || parents.count(o.parentObjectId) != 0))
        objects.push_back(&o);
    std::sort(objects.begin(), objects.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (const CatalogObject* o : objects) {
      std::string text = ModuleTextFor(std::to_string(o->id), source.modules, source.codePage);
      if (Trimmed(text).empty()) continue;
      if (text.back() != '\n') text += "\n";
      std::string schema;
      if (!o->bareName.empty() && o->name.size() > o->bareName.size() + 1 &&
          o->name.compare(o->name.size() - o->bareName.size(), o->bareName.size(), o->bareName) == 0)
        schema = o->name.substr(0, o->name.size() - o->bareName.size() - 1);
      out.push_back(ModuleScript{std::move(schema), std::move(text)});
    }
  }
  return out;
}

}  // namespace pagewright
