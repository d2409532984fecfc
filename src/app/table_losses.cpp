/*
 * Counts the rows each user table gives back and words the result. AccountUserTables either reuses
 * the check's AccountTables or, in advanced mode, counts each table from its catalog layout
 * itself. The other functions only read the TableAccount list it returns.
 */
#include "app/table_losses.h"

#include "app/database_check.h"
#include "catalog/table_layouts.h"
#include "export/table_stream.h"

namespace pagewright {

ReadContext ExportRead(const DatabaseCatalog& catalog, const std::atomic<bool>* stop) {
  ReadContext read;
  read.source = PageSource::kNewFile;
  read.legacyCatalog = catalog.legacyCatalog;
  // Without an identity the default collation stays.
  if (catalog.identity) read.collation = catalog.identity->collation;
  read.stop = stop;
  return read;
}

std::vector<TableAccount> AccountUserTables(DatabaseReader& reader, const DatabaseCatalog& catalog,
                                            const ReadContext& read, bool advanced) {
  if (!advanced) {
    DatabaseCheck check;
    // The simple mode moves the tables out of a local DatabaseCheck.
    AccountTables(check, reader, catalog, read);
    return std::move(check.tables);
  }
  std::vector<TableAccount> tables;
  for (const TableEntry& entry : UserTables(catalog)) {
    // A stop request ends the loop, returning the tables counted so far.
    if (read.StopRequested()) break;
    LoadedDetails loaded = LoadObjectDetails(catalog, entry.name, "U ", {});
    const TableLayout layout = CatalogLayout(catalog, loaded.details, std::move(loaded.descriptors));
    tables.push_back(CountTable(reader, catalog, loaded.details, layout, read, true));
    tables.back().name = entry.name;
  }
  return tables;
}

std::vector<const TableAccount*> TablesLosingRows(const std::vector<TableAccount>& tables) {
  // The pointers stay valid only while `tables` is neither changed nor destroyed.
  std::vector<const TableAccount*> out;
  for (const TableAccount& t : tables)
    if (LosesRows(t)) out.push_back(&t);
  return out;
}

std::string TablesLosingRowsText(const std::vector<TableAccount>& tables) {
  std::string text;
  for (const TableAccount* t : TablesLosingRows(tables)) text += "  " + AccountLine(*t) + "\n";
  return text.empty() ? text : "User tables that will lose rows:\n" + text;
}

std::string RowsNote(const TableAccount& t) {
  const std::string rows = std::to_string(t.recoverableRows);
  // The unknown count (negative) is tested first, so 32 recoverable rows give "32 / ? rows"
  // whether or not rows were lost.
  if (t.expectedRows < 0) return rows + " / ? rows";
  if (!LosesRows(t)) return rows + " rows";
  return rows + " / " + std::to_string(t.expectedRows) + " rows";
}

}  // namespace pagewright
