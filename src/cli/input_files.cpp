// Database and snapshot files are opened only when they are regular files:
// opening a named pipe waits for a writer and a device may never end, so
// anything else is refused before it is opened. Every command says why it
// cannot read a file in one line, "pagewright: PATH: REASON", and exits 1.
#include <cstdio>

#include "app/read_texts.h"
#include "cli/commands.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"

namespace pagewright::cli {

bool RefuseDatabaseInput(const std::string& path) {
  std::string systemReason;
  const DatabaseFileProblem problem = ProbeDatabaseFile(path, &systemReason);
  if (problem == DatabaseFileProblem::kNone) return false;
  std::fprintf(stderr, "pagewright: %s: %s\n", path.c_str(), DatabaseFileProblemText(problem, path, systemReason).c_str());
  return true;
}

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

bool OpenForInspection(const std::string& file, InspectedDatabase& db, const DatabaseReader::BlockObserver& observer) {
  if (RefuseDatabaseInput(file)) return false;
  db.state.collations = LoadCollationTable(ExecutableFolder());
  db.reader = DatabaseReader::OpenDatabase(db.state.MakeReadContext(), file, file, &db.events, {}, observer);
  if (db.reader->oldPageCount == 0) return false;  // the open said why
  if (db.reader->openSucceeded()) {
    db.catalog = DatabaseCatalog::Build(*db.reader, db.state.MakeReadContext(),
                                        CollationChoice{&db.state.collations, db.state.collationAutoDetect, 0});
    db.state.legacyCatalogMode = db.catalog->legacyCatalog;
  }
  return true;
}

}  // namespace pagewright::cli
