// pagewright info FILE: the identity of one database file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "catalog/database_catalog.h"
#include "pagestore/boot_page.h"
#include "pagestore/collation_table.h"
#include "app/read_texts.h"
#include "pagestore/database_reader.h"

namespace pagewright::cli {

void ProgressSink::Notify(const Notification& n) {
  switch (n.id) {
    case NotificationId::kProgressRange: progress.SetRange(n.wParam, n.lParam); break;
    case NotificationId::kProgressPos: progress.SetPosition(n.wParam); break;
    case NotificationId::kStatusText: progress.SetLabel(n.text); break;
    case NotificationId::kOpenFailed:
      progress.Clear();
      std::fprintf(stderr, "%s\n", n.text.c_str());
      break;
    default: break;
  }
}

int RunInfo(const Arguments& args) {
  if (args.operands.size() != 1) return Misuse(args, args.operands.empty() ? "no database file named" : "one database file only");
  const std::string& file = args.operands[0];
  if (RefuseDatabaseInput(file)) return 1;
  const CollationTable collations = LoadCollationTable(ExecutableFolder());
  ProgressSink sink;
  NotificationEvents events(&sink);
  sink.progress.Show();
  const ReadContext read;
  auto reader = DatabaseReader::OpenDatabase(read, file, file, &events);
  const CollationChoice choice{&collations, true, 0};
  std::optional<BootIdentity> boot;
  if (reader->openSucceeded()) {
    boot = ReadBootPage(*reader, read, choice);
    // A destroyed boot page: what the catalog holds stands in for it.
    if (boot && !boot->bootPageReadable()) boot = DatabaseCatalog::Build(*reader, read, choice)->identity;
  }
  sink.progress.Hide();
  if (!reader->openSucceeded()) return 1;
  const IdentityTexts shown = DescribeIdentity(boot);
  std::printf("Database name: %s\n", shown.name.c_str());
  std::printf("Database version: %s\n", shown.version.c_str());
  std::printf("Collation Type: %s\n", shown.collation.c_str());
  std::printf("Pages: %llu\n", static_cast<unsigned long long>(reader->oldPageCount));
  if (const std::string loss = BootPageLoss(boot); !loss.empty()) {
    std::fprintf(stderr, "pagewright: %s: %s\n", file.c_str(), loss.c_str());
    return 2;
  }
  return 0;
}

}  // namespace pagewright::cli
