// Writes whole databases with a catalog: the system base tables of SQL
// Server 2005 and later (or the SQL Server 2000 system tables), the data
// pages and IAM pages of user tables, and module definitions.
#ifndef PAGEWRIGHT_TESTS_SUPPORT_BUILDER_CATALOG_BUILDER_H_
#define PAGEWRIGHT_TESTS_SUPPORT_BUILDER_CATALOG_BUILDER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/builder/database_builder.h"
#include "support/builder/row_encoder.h"

namespace pagewright::build {

struct ForeignKeyDef {
  std::string name;
  std::vector<int> columns;  // column indexes in this table
  std::string referencedTable;
  std::vector<int> referencedColumns;
};

// What SQL Server leaves of a table dropped (DROP TABLE) or emptied
// (TRUNCATE TABLE) since it was written: the pages keep their records and
// the allocation unit in their header, but the PFS page calls them free and
// no catalog row leads to them.
enum class TableFate {
  kLive,
  // No catalog rows (or, with `ghostCatalogRows`, its rows in sysschobjs,
  // syscolpars, sysrowsets, sysallocunits and sysrscols as ghost records,
  // before ghost cleanup removed them); its data and IAM pages given up.
  kDropped,
  // The rows of `rowsBeforeTruncate` stay on given-up pages of an earlier
  // allocation unit; the table's catalog rows lead to a new unit holding
  // `rows` (those inserted since).
  kTruncated,
};

struct TableDef {
  std::string name;
  std::string schema = "dbo";
  std::vector<ColumnSpec> columns;
  std::vector<std::vector<Value>> rows;
  std::vector<std::vector<Value>> ghostRows;  // deleted rows left on the pages
  // The last `addedColumns` columns were added after `rowsBeforeAdd` were
  // written, without touching them (2005-and-later layout): those records
  // hold only the columns before, and come first on the pages.
  int addedColumns = 0;
  std::vector<std::vector<Value>> rowsBeforeAdd;
  std::vector<int> primaryKey;                // column indexes
  std::string primaryKeyName;                 // "PK_<table>" when empty
  std::vector<ForeignKeyDef> foreignKeys;
  std::vector<std::pair<std::string, std::u16string>> checkConstraints;  // name, definition
  // Unique constraints: name and column indexes, each with a unique
  // nonclustered index of that name (2005-and-later layout only).
  std::vector<std::pair<std::string, std::vector<int>>> uniqueKeys;
  bool clustered = false;  // a clustered primary key (index id 1) or a heap
  // SQL Server 2000 layout only: a clustered index that is no constraint,
  // on these column indexes (the primary key is then nonclustered).
  std::vector<int> clusteredIndex;
  std::string clusteredIndexName;
  int rowsPerPage = 0;     // 0: as many as fit
  std::string typeCode = "U ";
  // When set (2005-and-later layout only), these rows are a further partition
  // of the named table, added after it: a rowset of that table's object and
  // index id with the next partition number, its own allocation unit, IAM
  // page and data pages, and no object, column or key rows of its own. Give
  // it the same columns and `clustered` as the table.
  std::string partitionOf;
  int partitionNumber = 0;  // the rowset's partition number; 0: the next one
  // When set, writes the table's data pages instead of classic records (row-
  // and page-compressed tables, generated tables): the pages in chain order,
  // with their records; the builder gives them positions, this page, object
  // id and page links. The hook may first write pages its rows point to
  // (text pages) into the file being built.
  std::function<std::vector<PageBuilder>(const TableDef&, DatabaseBuilder&)> dataPages;
  // The rows its rowset counts; -1: those of `rows` and `rowsBeforeAdd`
  // (say it for a table whose rows a dataPages hook writes).
  int64_t rowCount = -1;
  TableFate fate = TableFate::kLive;
  bool ghostCatalogRows = false;  // kDropped: the catalog rows stay as ghost records
  std::vector<std::vector<Value>> rowsBeforeTruncate;  // kTruncated
};

struct ModuleDef {
  std::string name;
  std::string schema = "dbo";
  std::string typeCode;  // "V ", "P ", "FN", "IF", "TF", "TR", "D "
  std::u16string definition;
  std::string parentTable;  // triggers and defaults
  // Splits the stored definition into pieces of at most this many
  // characters (several sysobjvalues or syscomments rows).
  size_t pieceLength = 4000;
};

// Positions and ids the builder chose, for tests that damage or inspect them.
struct BuiltTable {
  int32_t objectId = 0;
  int64_t rowsetId = 0;
  int64_t allocationUnitId = 0;
  int32_t pageKey = 0;  // the object id in the header of its data pages
  std::vector<uint32_t> dataPages;
  uint32_t iamPage = 0;
  // A truncated table's earlier unit and its pages; a dropped table's
  // pages are dataPages. Both given up in the PFS page.
  int64_t earlierAllocationUnitId = 0;
  std::vector<uint32_t> earlierPages;
};

class CatalogBuilder {
 public:
  // `legacy`: SQL Server 2000 system tables (boot version 539); otherwise
  // 2005-and-later system base tables with the given boot version.
  explicit CatalogBuilder(bool legacy = false, uint16_t version = 661);

  CatalogBuilder& DatabaseName(const std::u16string& name);
  CatalogBuilder& Collation(int32_t collationId);
  void AddTable(TableDef table);
  void AddModule(ModuleDef module);
  // Called on every finished page before the file is written, to damage or
  // change it (position, bytes).
  CatalogBuilder& Tweak(std::function<void(uint32_t, std::vector<uint8_t>&)> tweak);
  // Writes the PFS page (position 1): pages in use allocated, the pages of
  // dropped and truncated tables given up. Written whenever a table is
  // dropped or truncated.
  CatalogBuilder& Pfs(bool write = true);

  DatabaseBuilder Build();
  // Tables by schema-qualified name ("dbo.Orders").
  const std::map<std::string, BuiltTable>& built() const { return built_; }
  // The object id given to an object, by name ("Orders" means dbo.Orders).
  int32_t ObjectIdOf(const std::string& name) const;
  static std::string Key(const std::string& schema, const std::string& name);

 private:
  void BuildModern(DatabaseBuilder& db);
  void BuildLegacy(DatabaseBuilder& db);
  void WriteTableData(DatabaseBuilder& db, const TableDef& t, BuiltTable& b, int32_t headerObjectId);
  // Writes records into pages under one header object id from position 16
  // on; returns the positions used.
  std::vector<uint32_t> WriteRecords(DatabaseBuilder& db, int32_t headerObjectId, const std::vector<Bytes>& records,
                                     uint8_t pageType = 1, int rowsPerPage = 0);
  // Gives finished pages positions (as WriteRecords does) and writes them.
  std::vector<uint32_t> WritePages(DatabaseBuilder& db, int32_t headerObjectId, std::vector<PageBuilder> pages);

  bool legacy_;
  uint16_t version_;
  std::u16string name_ = u"BuilderDb";
  int32_t collation_ = 872468488;
  std::vector<TableDef> tables_;
  std::vector<ModuleDef> modules_;
  std::map<std::string, BuiltTable> built_;
  std::map<std::string, int32_t> ids_;
  std::function<void(uint32_t, std::vector<uint8_t>&)> tweak_;
  bool pfs_ = false;
};

// An IAM page at `position` for the pages of one allocation unit: up to
// eight single pages in its header record, the rest as extents of the
// bitmap record.
std::vector<uint8_t> IamPageBytes(uint32_t position, int32_t headerObjectId, const std::vector<uint32_t>& pages);

}  // namespace pagewright::build

#endif  // PAGEWRIGHT_TESTS_SUPPORT_BUILDER_CATALOG_BUILDER_H_
