// pagewright check MDF [--json]: reads every page of every file of the
// database once and reports the damaged ones by object. Exit 0 when the
// allocated space is sound, 2 when damage was found, 1 when the check could
// not run.
#include <cstdio>
#include <string>

#include "app/database_check.h"
#include "catalog/database_catalog.h"
#include "app/app_state.h"
#include "app/loss_report.h"
#include "app/read_texts.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"

namespace pagewright::cli {

int RunCheck(const Arguments& args) {
  if (args.operands.size() != 1) return Misuse(args, args.operands.empty() ? "no database file named" : "one database file only");
  const std::string& file = args.operands[0];
  const bool json = args.Has("--json");
  InspectedDatabase db;
  PrimaryFileSurvey survey;  // the file's pages are verified as the open reads them
  const std::optional<BackupChoice> backup = BackupChoiceOf(args);
  if (!backup || !OpenForInspection(file, db, *backup, survey.Observer())) return 1;
  // Without a catalog (no system page found) the pages are still checked,
  // named by the object ids in their headers.
  if (!db.catalog) std::fprintf(stderr, "pagewright check: %s: no catalog found; objects are named by id\n", file.c_str());
  const std::unique_ptr<DatabaseReader>& reader = db.reader;
  const std::unique_ptr<DatabaseCatalog>& catalog = db.catalog;
  DatabaseCheck check = CheckDatabase(*reader, catalog.get(), &survey);
  if (catalog) {
    // The rows an export gives: the damaged file, deleted rows hidden, the
    // database's collation.
    ReadContext read;
    read.source = PageSource::kNewFile;
    read.legacyCatalog = catalog->legacyCatalog;
    if (catalog->identity) read.collation = catalog->identity->collation;
    AccountTables(check, *reader, *catalog, read, survey.Tallies());
    SurveySalvage(check, *reader, read, *catalog);
  }
  if (catalog && catalog->identity && !catalog->identity->bootPageReadable())
    check.databaseName = DescribeIdentity(catalog->identity).name;
  // What the open lost, in the words every command uses.
  if (catalog) {
    for (const std::string& loss : OpenLosses(*reader, *catalog)) std::fprintf(stderr, "pagewright: %s\n", loss.c_str());
  }
  const std::string report = json ? FormatCheckJson(check) : FormatCheckText(check);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return check.clean() ? 0 : 2;
}

}  // namespace pagewright::cli
