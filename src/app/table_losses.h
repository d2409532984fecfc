// The rows each user table of an open database gives back, counted once as
// `check` counts them (AccountTables), and the texts the commands and the
// window say them with.
#ifndef PAGEWRIGHT_APP_TABLE_LOSSES_H_
#define PAGEWRIGHT_APP_TABLE_LOSSES_H_

#include <atomic>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "pagestore/database_reader.h"
#include "tabledata/table_account.h"

namespace pagewright {

// The read an export makes: the damaged file, deleted rows hidden, the
// catalog's layout and the database's collation; `stop` ends it early.
ReadContext ExportRead(const DatabaseCatalog& catalog, const std::atomic<bool>* stop = nullptr);

// What an export read with `read` writes of every user table (`advanced`:
// also from the pages its allocation maps no longer list).
std::vector<TableAccount> AccountUserTables(DatabaseReader& reader, const DatabaseCatalog& catalog,
                                            const ReadContext& read, bool advanced = false);

// The tables whose account loses rows (LosesRows).
std::vector<const TableAccount*> TablesLosingRows(const std::vector<TableAccount>& tables);

// "User tables that will lose rows:" and one indented AccountLine per table
// that loses rows, each line ended; empty when none does.
std::string TablesLosingRowsText(const std::vector<TableAccount>& tables);

// A table's rows beside its name in the tree: "788 / 830 rows" (recoverable
// of expected), "830 rows" when every row comes back, "32 / ? rows" when the
// catalog lost the count.
std::string RowsNote(const TableAccount& table);

}  // namespace pagewright

#endif  // PAGEWRIGHT_APP_TABLE_LOSSES_H_
