// pagewright catalog FILE [--sql2000]: the catalog as a stable text.
#include <cstdio>
#include <string>

#include "catalog/database_catalog.h"
#include "catalog/object_details.h"
#include "catalog/object_labels.h"
#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "app/read_texts.h"
#include "pagestore/collation_table.h"

namespace pagewright::cli {

// Opens one database file, builds its catalog and prints the database's identity, then one line
// per named object. User tables also get their data page count and one indented line per named
// column. Returns 1 when the file or backup cannot be opened, 2 when the boot page lost something,
// else 0.
int RunCatalog(const Arguments& args) {
  if (args.operands.size() != 1) return Misuse(args, args.operands.empty() ? "no database file named" : "one database file only");
  const std::string& file = args.operands[0];
  ReadContext read;
  // --sql2000 takes effect for both the open and the catalog build, since the same ReadContext is
  // passed to each.
  read.legacyCatalog = args.Has("--sql2000");
  if (RefuseDatabaseInput(file)) return 1;
  const std::optional<BackupChoice> backup = BackupChoiceOf(args);
  if (!backup) return 1;
  const CollationTable collations = LoadCollationTable(ExecutableFolder());
  ProgressSink sink;
  NotificationEvents events(&sink);
  // The bar is shown only while the open and the catalog build run; it is hidden before any
  // listing is printed.
  sink.progress.Show();
  auto reader = DatabaseReader::OpenDatabase(read, file, file, &events, {}, *backup);
  // A backup problem is said here; an open that fails without one returns 1 with no further
  // message.
  if (SayBackupProblem(reader->backupProblem()) || !reader->openSucceeded()) return 1;
  auto catalog = DatabaseCatalog::Build(*reader, read, CollationChoice{&collations, true, 0});
  sink.progress.Hide();
  const IdentityTexts shown = DescribeIdentity(catalog->identity);
  std::printf("Database name: %s\n", shown.name.c_str());
  std::printf("Database version: %s\n", shown.version.c_str());
  std::printf("Collation Type: %s\n", shown.collation.c_str());
  const std::string bootLoss = BootPageLoss(catalog->identity);
  if (!bootLoss.empty()) std::fprintf(stderr, "pagewright: %s: %s\n", file.c_str(), bootLoss.c_str());
  const std::vector<CatalogObject> objects = catalog->objects;
  for (const auto& o : objects) {
    std::string kind = ObjectKindWord(o.typeCode);
    // Objects whose type code has no kind word, and objects without a name, are left out of the
    // listing.
    if (kind.empty() || o.name.empty()) continue;
    // Only the code "U ", with its trailing space, gets the table form with pages and columns.
    if (o.typeCode == "U ") {
      auto loaded = LoadObjectDetails(*catalog, o.name, o.typeCode, {});
      const auto& columns = loaded.descriptors;
      std::printf("TABLE %s (%zu data pages)\n", o.name.c_str(), loaded.details.tablePages.size());
      for (const auto& c : columns) {
        if (c.name.empty()) continue;
        std::printf("  %s\n", ColumnListing(c).c_str());
      }
    } else {
      std::printf("%s %s\n", kind.c_str(), o.name.c_str());
    }
  }
  // A boot page loss is reported but does not stop the listing; it only turns the exit status to
  // 2.
  return bootLoss.empty() ? 0 : 2;
}

}  // namespace pagewright::cli
