// Database and snapshot files are opened only when they are regular files:
// opening a named pipe waits for a writer and a device may never end, so
// anything else is refused before it is opened. Every command says why it
// cannot read a file in one line, "pagewright: PATH: REASON", and exits 1.
#include <cstdio>
#include <cstdlib>

#include "app/backup_texts.h"
#include "app/read_texts.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"

namespace pagewright::cli {

// Returns false when ProbeDatabaseFile finds no problem. Otherwise it prints the one-line reason
// built from the problem kind and the system's text, and returns true so the caller can exit 1.
bool RefuseDatabaseInput(const std::string& path) {
  std::string systemReason;
  const DatabaseFileProblem problem = ProbeDatabaseFile(path, &systemReason);
  if (problem == DatabaseFileProblem::kNone) return false;
  std::fprintf(stderr, "pagewright: %s: %s\n", path.c_str(), DatabaseFileProblemText(problem, path, systemReason).c_str());
  return true;
}

// Checks stripe, differential and snapshot files in this order: missing, then not a regular file,
// then the file cannot be opened. An open is tried only on a regular file, and an empty reason
// means the file is readable.
bool RefuseUnreadableInput(const std::string& path) {
  const PathKind kind = KindOfPath(path);
  std::string reason;
  if (kind == PathKind::kMissing) {
    reason = "no such file";
  } else if (kind != PathKind::kRegular) {
    reason = DatabaseFileProblemText(DatabaseFileProblem::kNotRegular, path);
  } else if (std::string why = OpenFailureReason(path); !why.empty()) {
    reason = DatabaseFileProblemText(DatabaseFileProblem::kCannotOpen, path, why);
  }
  if (reason.empty()) return false;
  std::fprintf(stderr, "pagewright: %s: %s\n", path.c_str(), reason.c_str());
  return true;
}

const char* const kBackupOptionsHelp =
    "backup options (FILE is a native backup):\n"
    "  --set N                 read backup set N of the file (default: its last full backup)\n"
    "  --stripe FILE           another file of a striped backup (repeat for each)\n"
    "  --differential FILE     a differential backup laid over the full one (repeat, in order)\n";

const std::vector<OptionSpec>& BackupOptionSpecs() {
  // Every one of the three options takes a value. The vector is a function-local static, so the
  // returned reference stays valid for the whole run.
  static const std::vector<OptionSpec> options = {{"--set", true}, {"--stripe", true}, {"--differential", true}};
  return options;
}

std::optional<BackupChoice> BackupChoiceOf(const Arguments& args) {
  BackupChoice choice;
  std::string error;
  if (args.Has("--set")) {
    const std::string value = args.Value("--set");
    char* end = nullptr;
    // The end-pointer check rejects trailing text, and the range check rejects 0 and values above
    // 65535. For example, "2" sets choice.set to 2, while "", "2x" and "0" all set the error.
    const long n = std::strtol(value.c_str(), &end, 10);
    // The --set error is only held here. If a stripe or differential file is refused in the loop
    // below, the call returns before this error is ever printed.
    if (value.empty() || *end != '\0' || n < 1 || n > 65535)
      error = "option --set: '" + value + "' is not a backup set number from 1";
    else
      choice.set = static_cast<int>(n);
  }
  // Each list keeps its command-line order. That matters for differentials, which are laid over
  // the full backup in the order given.
  for (const char* option : {"--stripe", "--differential"}) {
    for (const std::string& file : args.Values(option)) {
      if (RefuseUnreadableInput(file)) return std::nullopt;
      (std::string(option) == "--stripe" ? choice.stripes : choice.differentials).push_back(file);
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "pagewright %s: %s\n", args.command.c_str(), error.c_str());
    return std::nullopt;
  }
  return choice;
}

bool SayBackupProblem(const std::optional<BackupProblem>& problem) {
  if (!problem) return false;
  std::fprintf(stderr, "pagewright: %s\n", BackupProblemText(*problem).c_str());
  return true;
}

// Returns true even when the open did not succeed but found pages. In that case db.catalog stays
// null, so callers must check it before use.
bool OpenForInspection(const std::string& file, InspectedDatabase& db, const BackupChoice& backup,
                       const DatabaseReader::BlockObserver& observer) {
  if (RefuseDatabaseInput(file)) return false;
  // The collations are loaded into the state before MakeReadContext, because the read contexts
  // below are built from that state.
  db.state.collations = LoadCollationTable(ExecutableFolder());
  db.reader = DatabaseReader::OpenDatabase(db.state.MakeReadContext(), file, file, &db.events, {}, backup, observer);
  if (SayBackupProblem(db.reader->backupProblem())) return false;
  if (db.reader->oldPageCount == 0) return false;  // the open said why
  if (db.reader->openSucceeded()) {
    db.catalog = DatabaseCatalog::Build(*db.reader, db.state.MakeReadContext(),
                                        CollationChoice{&db.state.collations, db.state.collationAutoDetect, 0});
    // Later page lookups follow whichever catalog layout the build detected.
    db.state.legacyCatalogMode = db.catalog->legacyCatalog;
  }
  return true;
}

}  // namespace pagewright::cli
