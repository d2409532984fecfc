// The commands of the headless shell.
#ifndef PAGEWRIGHT_CLI_COMMANDS_H_
#define PAGEWRIGHT_CLI_COMMANDS_H_

#include <string>
#include <vector>

#include <memory>

#include "app/app_state.h"
#include "app/read_texts.h"
#include "catalog/database_catalog.h"
#include "cli/arguments.h"
#include "cli/terminal_progress.h"
#include "state/notifications.h"

namespace pagewright::cli {

// Shows the open sequence's progress on standard error; failures are
// printed there as they come.
class ProgressSink : public NotificationSink {
 public:
  void Notify(const Notification& n) override;
  TerminalProgress progress;
};

// The backup options every command that takes a file takes: --set N,
// --stripe FILE and --differential FILE (both repeatable, in order).
const std::vector<OptionSpec>& BackupOptionSpecs();
extern const char* const kBackupOptionsHelp;
// The backup options given; none, after saying why on standard error, when
// a value is bad or a file named cannot be read.
std::optional<BackupChoice> BackupChoiceOf(const Arguments& args);

// Says on standard error why a backup could not be read; false when there
// was no such reason.
bool SayBackupProblem(const std::optional<BackupProblem>& problem);

// True, after "pagewright: PATH: REASON" on standard error, when `path`
// cannot be read as a database file: missing, a directory, a pipe or
// device, not readable, empty, or holding no page of a system table.
bool RefuseDatabaseInput(const std::string& path);
// The same for an input that is not a database file (a snapshot): missing,
// not a regular file, or not readable.
bool RefuseUnreadableInput(const std::string& path);

// One database file opened as both old and new file, for the commands that
// inspect it page by page: the reader, and the catalog when the file's
// system pages were found (null otherwise), with its layout taken into
// the state.
struct InspectedDatabase {
  AppState state;
  ProgressSink sink;
  NotificationEvents events{&sink};
  std::unique_ptr<DatabaseReader> reader;
  std::unique_ptr<DatabaseCatalog> catalog;
};
// False, after saying why on standard error, when the file cannot be read as
// a database file or a backup. `observer` sees the file's blocks as the open
// reads them.
bool OpenForInspection(const std::string& file, InspectedDatabase& db, const BackupChoice& backup = {},
                       const DatabaseReader::BlockObserver& observer = {});

// A usage mistake found by the command itself (operands missing or too
// many): said as the parser says its own, then the command's usage; exit 1.
int Misuse(const Arguments& a, const std::string& what);

int RunInfo(const Arguments& args);
int RunCatalog(const Arguments& args);
int RunDump(const Arguments& args);
int RunScan(const Arguments& args);
int RunTree(const Arguments& args);
int RunRows(const Arguments& args);
int RunScript(const Arguments& args);
int RunSnapshot(const Arguments& args);
int RunCheck(const Arguments& args);
int RunPage(const Arguments& args);
int RunExport(const Arguments& args);
int RunSchema(const Arguments& args);
int RunTables(const Arguments& args);

}  // namespace pagewright::cli

#endif  // PAGEWRIGHT_CLI_COMMANDS_H_
