// The tables a creation script declares: a T-SQL script as SQL Server
// Management Studio generates it or as people write it by hand, read for
// its CREATE TABLE statements, so that a file whose catalog is lost can be
// read with the layouts the script gives.
//
// Read: CREATE TABLE with one-, two- or three-part names in brackets,
// double quotes or bare; column definitions with any data type (and alias
// types the script declares with CREATE TYPE ... FROM or sp_addtype),
// NULL / NOT NULL, IDENTITY(seed, increment), NOT FOR REPLICATION, COLLATE,
// DEFAULT and CHECK, PRIMARY KEY, UNIQUE and REFERENCES on the column,
// ROWGUIDCOL, SPARSE, computed columns (AS expression [PERSISTED]); table
// constraints and indexes are stepped over; ALTER TABLE ... ADD column
// appends the column, as SQL Server does. Batches end at a line holding
// only GO; comments, strings and bracketed names may hold anything.
// Statements the reader does not know are stepped over, and so are
// unreadable ones: a script is never rejected as a whole.
//
// Text: UTF-16 (little or big endian, with or without a byte-order mark)
// or UTF-8; other 8-bit text is taken as Windows-1252.
#ifndef PAGEWRIGHT_CATALOG_SCRIPT_TABLES_H_
#define PAGEWRIGHT_CATALOG_SCRIPT_TABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pagestore/bytes.h"
#include "records/table_layout.h"
#include "state/collation.h"

namespace pagewright {

struct ScriptColumn {
  std::string name;
  std::string typeName;  // lower case, as declared ("nvarchar", an alias type resolved)
  int32_t systemTypeId = 0;  // 0 when the type is unknown
  int32_t maxLength = 0;     // bytes as the catalog keeps them; -1 for the max types
  int32_t precision = 0;
  int32_t scale = 0;
  bool nullable = true;
  std::string identity;  // "identity(1,1)"; empty when none
  bool notForReplication = false;
  bool computed = false;
  bool persisted = false;  // a computed column whose values are stored
  std::string collation;   // COLLATE name; empty when none
};

struct ScriptTable {
  std::string schema;  // "dbo" when the script names none
  std::string name;
  std::vector<ScriptColumn> columns;
  std::string QualifiedName() const { return schema + "." + name; }
};

// The text of a script file's bytes, as UTF-8.
std::string ScriptText(ByteSpan bytes);

// The tables the script declares, in the order it creates them (a table
// created twice: the last definition).
std::vector<ScriptTable> ReadScriptTables(const std::string& text);

// The layout a table of the script gets when SQL Server creates it (see
// catalog/creation_layout.h), with the columns' names: source
// kCreationScript. Character columns take `collationId` (the database's)
// unless `collations` knows their COLLATE name. A column of a type the
// reader does not know makes the layout's shape unknown.
TableLayout ScriptTableLayout(const ScriptTable& table, int32_t collationId, const CollationTable* collations = nullptr);

}  // namespace pagewright

#endif  // PAGEWRIGHT_CATALOG_SCRIPT_TABLES_H_
