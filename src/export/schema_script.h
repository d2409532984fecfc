// The T-SQL that re-creates a database's schema: CREATE TABLE with the
// declared types (nvarchar(20), not the stored byte length), NULL / NOT
// NULL, IDENTITY(seed, increment) [NOT FOR REPLICATION], computed columns
// by their expressions, defaults, the primary key, unique keys and check
// constraints; the foreign keys as ALTER TABLE statements (WITH NOCHECK and
// ON DELETE CASCADE as created); the stored text of views, procedures,
// functions and triggers. The keys, indexes and foreign keys are read from
// the catalog into values, from which the SQLite export declares them too.
#ifndef PAGEWRIGHT_EXPORT_SCHEMA_SCRIPT_H_
#define PAGEWRIGHT_EXPORT_SCHEMA_SCRIPT_H_

#include <string>
#include <vector>

#include "catalog/object_details.h"
#include "export/table_stream.h"

namespace pagewright {

// The type as declared: "nvarchar(20)" for a stored length of 40,
// "varbinary(max)", "decimal(10,2)", "datetime2(7)", "int".
std::string DeclaredType(const ColumnDescriptor& column);

// "[dbo].[Order Details]".
std::string QuotedTableName(const TableEntry& table);

// What the scripts read besides the catalog: the stored module texts
// (defaults, checks and modules), in the database's code page.
struct SchemaSource {
  const DatabaseCatalog* catalog = nullptr;
  std::vector<ModuleValue> modules;
  int32_t codePage = 0;
  // Collation names by id (collation.txt), for the columns' COLLATE.
  const CollationTable* collations = nullptr;
};

// Reads the module texts of the open database.
SchemaSource LoadSchemaSource(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog);

// The CREATE TABLE statement of a table, columns in table order; computed
// columns as "AS (expression)", PERSISTED when stored; character columns
// with the COLLATE of their collation id (a comment names a column whose id
// collation.txt does not know, declared without). `computedColumns`
// gets the names declared so (their values cannot be inserted).
// `deletedColumn` adds "[__deleted] bit NOT NULL" after the columns,
// `provenanceColumns` "[__page]", "[__slot]" and "[__damage]" (where each
// row was read). Columns the records hold that the catalog cannot name are
// declared as `__column_N`.
std::string CreateTableScript(const SchemaSource& source, const TableEntry& table,
                              std::vector<std::string>* computedColumns = nullptr, bool deletedColumn = false,
                              bool provenanceColumns = false);

// A primary key or unique constraint of a table: its name as declared
// (without schema; empty for a primary key known only by its columns), its
// key columns in key order, and how its index is stored.
struct TableKey {
  std::string name;
  bool primary = false;
  std::string clustering;  // "CLUSTERED", "NONCLUSTERED", or empty when its index is not found
  std::vector<std::string> columns;
};

// The keys of a table: its key constraints in catalog order, then a primary
// key the catalog knows only by its columns.
std::vector<TableKey> TableKeys(const DatabaseCatalog& catalog, const ObjectDetails& details, const TableEntry& table);

// An index of a table that no key constraint owns: UNIQUE, CLUSTERED or
// NONCLUSTERED, the key columns in key order and the included columns, as
// stored. A column the catalog does not name has an empty name.
struct TableIndex {
  std::string name;
  bool unique = false;
  bool clustered = false;
  std::vector<std::string> keys, included;
  bool Complete() const;  // every column named
};
std::vector<TableIndex> TableIndexes(const DatabaseCatalog& catalog, const TableEntry& table);

// A foreign key whose table is one of the tables given: its columns and
// those of the referenced table in key order.
struct ForeignKey {
  std::string name;  // without schema; empty when not recorded
  const TableEntry* table = nullptr;
  std::vector<std::string> columns;
  std::string referencedName;              // the catalog's name, "dbo.Orders"
  const TableEntry* referenced = nullptr;  // null when not among the tables given
  std::vector<std::string> referencedColumns;
  bool notTrusted = false;  // created WITH NOCHECK
  bool deleteCascade = false;
};
std::vector<ForeignKey> ForeignKeys(const DatabaseCatalog& catalog, const std::vector<TableEntry>& tables);

// The indexes of a table that no key constraint owns, one CREATE INDEX
// each (an index whose columns are not all known: a comment saying so).
std::vector<std::string> IndexScripts(const SchemaSource& source, const TableEntry& table);

// The foreign keys whose table is one of `tables`, one ALTER TABLE each;
// all WITH NOCHECK when `noCheck` (deleted rows brought back may name rows
// that are gone), else those created so.
std::vector<std::string> ForeignKeyScripts(const SchemaSource& source, const std::vector<TableEntry>& tables,
                                           bool noCheck = false);

// "IF SCHEMA_ID(N'sales') IS NULL EXEC(N'CREATE SCHEMA [sales]');".
std::string SchemaCreationScript(const std::string& schema);

// The stored text of a view, procedure, function or trigger, and the
// schema it belongs to.
struct ModuleScript {
  std::string schema;
  std::string text;
};

// The stored text of every view, procedure, function and trigger:
// functions first, then views, procedures and triggers, each in object id
// order. With `triggersOf`, only the triggers of those tables.
std::vector<ModuleScript> ModuleScripts(const SchemaSource& source, const std::vector<TableEntry>* triggersOf = nullptr);

}  // namespace pagewright

#endif  // PAGEWRIGHT_EXPORT_SCHEMA_SCRIPT_H_
