// pagewright info FILE: the identity of one database file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "app/backup_texts.h"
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

int RunInfo(const std::vector<std::string>& args) {
  std::string path, error;
  BackupChoice backup;
  for (size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (TakeBackupOption(args, i, backup, error)) continue;
    if (path.empty() && args[i].rfind("--", 0) != 0) path = args[i];
    else error = "unexpected argument " + args[i];
  }
  if (!error.empty() || path.empty()) {
    if (!error.empty()) std::fprintf(stderr, "pagewright info: %s\n", error.c_str());
    std::fprintf(stderr, "usage: pagewright info FILE [--set N] [--stripe FILE]... [--differential FILE]...\n");
    return 1;
  }
  if (RefuseUnreadableInput(path)) return 1;
  // The sets a backup holds are listed even when the one asked for cannot
  // be read.
  if (auto file = ReadOnlyFile::Open(path)) {
    if (auto media = ReadBackupMedia(*file)) {
      for (const BackupSet& set : media->sets) std::printf("%s\n", BackupSetLine(set).c_str());
      if (media->sets.empty()) std::printf("No backup set found.\n");
    }
  }
  const CollationTable collations = LoadCollationTable(ExecutableFolder());
  ProgressSink sink;
  NotificationEvents events(&sink);
  sink.progress.Show();
  const ReadContext read;
  auto reader = DatabaseReader::OpenDatabase(read, path, path, &events, {}, backup);
  sink.progress.Hide();
  if (SayBackupProblem(reader->backupProblem())) return 1;
  if (!reader->openSucceeded()) return 1;
  if (const BackupPages* pages = reader->backup()) {
    std::printf("Reading backup set %d", pages->set().number);
    for (size_t k = 0; k < pages->differentials().size(); ++k)
      std::printf(", then set %d of %s", pages->differentials()[k].number, backup.differentials[k].c_str());
    std::printf(".\n");
    for (const std::string& loss : BackupLossLines(*pages)) std::fprintf(stderr, "pagewright: %s\n", loss.c_str());
  }
  const auto boot = ReadBootPage(*reader, read, CollationChoice{&collations, true, 0});
  std::string name = !boot || boot->databaseName.empty() ? "RepairDataBase" : boot->databaseName;
  std::string version = !boot || boot->versionText.empty() ? "Unknown SQL Version" : boot->versionText;
  std::string collation = !boot || boot->collationName.empty() ? "Unknown Collation" : boot->collationName;
  std::printf("Database name: %s\n", name.c_str());
  std::printf("Database version: %s\n", version.c_str());
  std::printf("Collation Type: %s\n", collation.c_str());
  const uint64_t pages = reader->backup() ? reader->backup()->HeldPages() : reader->oldPageCount;
  std::printf("Pages: %llu\n", static_cast<unsigned long long>(pages));
  return 0;
}

}  // namespace pagewright::cli
