// pagewright info FILE: the identity of one database file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "catalog/database_catalog.h"
#include "pagestore/boot_page.h"
#include "pagestore/collation_table.h"
#include "app/backup_texts.h"
#include "app/read_texts.h"
#include "pagestore/backup_media.h"
#include "pagestore/database_reader.h"

namespace pagewright::cli {

// Routes reader notifications to the terminal progress display: the range comes from wParam and
// lParam, the position from wParam, and status text becomes the label. On an open failure it
// clears the display first and then writes the message to standard error on a line of its own. Any
// other notification id is ignored.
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
  // Exactly one operand is accepted. No operand and too many operands get different messages, and
  // Misuse prints the usage and returns 1.
  if (args.operands.size() != 1) return Misuse(args, args.operands.empty() ? "no database file named" : "one database file only");
  const std::string& file = args.operands[0];
  // A refused file has already been named with its reason on standard error, so only the exit
  // status is left to return.
  if (RefuseDatabaseInput(file)) return 1;
  const std::optional<BackupChoice> backup = BackupChoiceOf(args);
  // BackupChoiceOf has already printed why the backup options were refused.
  if (!backup) return 1;
  // The sets a backup holds are listed even when the one asked for cannot
  // be read.
  if (auto media = ReadOnlyFile::Open(file); media && IsBackupFile(file)) {
    // Sets are listed only when the file opens and is recognised as a backup. A backup whose media
    // cannot be parsed lists nothing here and goes on to the regular open.
    if (auto found = ReadBackupMedia(*media)) {
      for (const BackupSet& set : found->sets) std::printf("%s\n", BackupSetLine(set).c_str());
      if (found->sets.empty()) std::printf("No backup set found.\n");
    }
  }
  const CollationTable collations = LoadCollationTable(ExecutableFolder());
  ProgressSink sink;
  NotificationEvents events(&sink);
  // The bar is shown before OpenDatabase so that the notifications sent during the open reach a
  // visible display.
  sink.progress.Show();
  const ReadContext read;
  auto reader = DatabaseReader::OpenDatabase(read, file, file, &events, {}, *backup);
  // A backup problem is reported and ends the command before the open result is looked at.
  if (SayBackupProblem(reader->backupProblem())) return 1;
  if (const BackupPages* pages = reader->backup()) {
    std::printf("Reading backup set %d", pages->set().number);
    // The k-th differential read is paired with the k-th --differential file. For example, two
    // differentials print "Reading backup set 1, then set 3 of a.bak, then set 4 of b.bak.".
    for (size_t k = 0; k < pages->differentials().size(); ++k)
      std::printf(", then set %d of %s", pages->differentials()[k].number, backup->differentials[k].c_str());
    std::printf(".\n");
    for (const std::string& loss : BackupLossLines(*pages)) std::fprintf(stderr, "pagewright: %s\n", loss.c_str());
  }
  const CollationChoice choice{&collations, true, 0};
  std::optional<BootIdentity> boot;
  if (reader->openSucceeded()) {
    boot = ReadBootPage(*reader, read, choice);
    // A destroyed boot page: what the catalog holds stands in for it.
    if (boot && !boot->bootPageReadable()) boot = DatabaseCatalog::Build(*reader, read, choice)->identity;
  }
  // The bar is hidden before anything is printed and before the failed-open return below, so no
  // path leaves it on screen.
  sink.progress.Hide();
  if (!reader->openSucceeded()) return 1;
  const IdentityTexts shown = DescribeIdentity(boot);
  std::printf("Database name: %s\n", shown.name.c_str());
  std::printf("Database version: %s\n", shown.version.c_str());
  std::printf("Collation Type: %s\n", shown.collation.c_str());
  // When a backup is read, its held pages are counted. Otherwise the reader's oldPageCount is
  // used.
  const uint64_t pages = reader->backup() ? reader->backup()->HeldPages() : reader->oldPageCount;
  std::printf("Pages: %llu\n", static_cast<unsigned long long>(pages));
  // The identity has already been printed. A non-empty boot page loss is still reported and turns
  // the exit status into 2 rather than 0.
  if (const std::string loss = BootPageLoss(boot); !loss.empty()) {
    std::fprintf(stderr, "pagewright: %s: %s\n", file.c_str(), loss.c_str());
    return 2;
  }
  return 0;
}

}  // namespace pagewright::cli
