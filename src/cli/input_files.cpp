// Database and snapshot files are opened only when they are regular files:
// opening a named pipe waits for a writer and a device may never end, so
// anything else is refused before it is opened.
#include <cstdio>

#include <cstdlib>

#include "app/backup_texts.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"

namespace pagewright::cli {

bool RefuseUnreadableInput(const std::string& path) {
  PathKind kind = KindOfPath(path);
  if (kind == PathKind::kRegular || kind == PathKind::kMissing) return false;  // missing: the open says so
  std::fprintf(stderr, "pagewright: cannot read %s: it is %s, not a regular file\n", path.c_str(), PathKindName(kind));
  return true;
}

const char* const kBackupOptionsHelp =
    "backup options (FILE is a native backup):\n"
    "  --set N                 read backup set N of the file (default: its last full backup)\n"
    "  --stripe FILE           another file of a striped backup (repeat for each)\n"
    "  --differential FILE     a differential backup laid over the full one (repeat, in order)\n";

bool TakeBackupOption(const std::vector<std::string>& args, size_t& i, BackupChoice& choice, std::string& error) {
  const std::string& arg = args[i];
  if (arg != "--set" && arg != "--stripe" && arg != "--differential") return false;
  if (i + 1 >= args.size()) {
    error = "option " + arg + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (arg == "--set") {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < 1 || n > 65535)
      error = "option --set: '" + value + "' is not a backup set number from 1";
    else
      choice.set = static_cast<int>(n);
  } else if (RefuseUnreadableInput(value)) {
    error = "option " + arg + ": " + value + " cannot be read";
  } else {
    (arg == "--stripe" ? choice.stripes : choice.differentials).push_back(value);
  }
  return true;
}

bool SayBackupProblem(const std::optional<BackupProblem>& problem) {
  if (!problem) return false;
  std::fprintf(stderr, "pagewright: %s\n", BackupProblemText(*problem).c_str());
  return true;
}

bool OpenForInspection(const char* command, const std::string& file, InspectedDatabase& db, const BackupChoice& backup) {
  db.state.collations = LoadCollationTable(ExecutableFolder());
  db.reader = DatabaseReader::OpenDatabase(db.state.MakeReadContext(), file, file, &db.events, {}, backup);
  if (SayBackupProblem(db.reader->backupProblem())) return false;
  if (db.reader->oldPageCount == 0) {
    std::fprintf(stderr, "pagewright %s: %s: not a database file or unreadable\n", command, file.c_str());
    return false;
  }
  if (db.reader->openSucceeded()) {
    db.catalog = DatabaseCatalog::Build(*db.reader, db.state.MakeReadContext(),
                                        CollationChoice{&db.state.collations, db.state.collationAutoDetect, 0});
    db.state.legacyCatalogMode = db.catalog->legacyCatalog;
  }
  return true;
}

}  // namespace pagewright::cli
