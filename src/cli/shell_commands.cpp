// The shell commands that run a whole scan: scan, tree, rows, script and
// snapshot save. Each does what the Open command and the options dialog
// would, then clicks tree nodes as a user would.
#include "app/table_losses.h"
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main_frame.h"
#include "app/marshalling_ui_port.h"
#include "app/name_match.h"
#include "app/output_guard.h"
#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"
#include "snapshot/snapshot_file.h"

namespace pagewright::cli {

namespace {

struct ScanArguments {
  std::vector<std::string> positional;
  RecoveryOptions options;
  std::string collation = "auto";
  std::string snapshot;
  int page = 1;
  bool force = false;  // snapshot save: replace a file that is not a snapshot
  bool provenance = false;  // rows: the grid's __page, __slot and __damage columns
};

// The recovery options the command line gives. Without --log-dir no
// activity log file is written: reading commands leave nothing behind.
ScanArguments ScanArgumentsOf(Arguments& args) {
  ScanArguments a;
  a.positional = args.operands;
  a.options.backupMdfPath = args.Value("--backup");
  a.options.advanced = args.Has("--advanced");
  a.options.showDeleted = args.Has("--show-deleted");
  a.options.showAdvancedDeleted = args.Has("--show-advanced-deleted");
  a.options.sql2000 = args.Has("--sql2000");
  a.collation = args.Value("--collation", "auto");
  a.options.logFolder = args.Value("--log-dir");
  a.options.writeLog = args.Has("--log-dir");
  a.snapshot = args.Value("--snapshot");
  a.force = args.Has("--force");
  a.provenance = args.Has("--provenance");
  if (std::optional<BackupChoice> backup = BackupChoiceOf(args))
    a.options.backup = *backup;
  else
    args.Fail("a backup option names what cannot be read");
  if (args.Has("--page")) {
    const std::string n = args.Value("--page");
    char* end = nullptr;
    const long page = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end != '\0' || page < 1 || page > INT32_MAX)
      args.Fail("option --page: '" + n + "' is not a number from 1");
    else
      a.page = static_cast<int>(page);
  }
  return a;
}

// The item whose label names `name` (forgivingly, see MatchName); none,
// after saying so with a suggestion, when no label does.
TreeItem PickByLabel(const std::vector<std::pair<TreeItem, std::string>>& items, const std::string& name,
                     const std::string& what) {
  std::vector<std::string> labels;
  for (const auto& item : items) labels.push_back(item.second);
  const NameMatch m = MatchName(labels, name);
  if (m.index) return items[*m.index].first;
  if (!what.empty()) std::fprintf(stderr, "pagewright: %s\n", NoSuchName(what, name, m.suggestion).c_str());
  return kNoTreeItem;
}

// One run of the shell: state, screen, main frame.
class Session {
 public:
  explicit Session(bool echoLines)
      : ui_(echoLines), port_(ui_), frame_(state_, port_, [this](const std::function<bool()>& done) {
          port_.PumpUntil(done);
        }) {
    state_.collations = LoadCollationTable(ExecutableFolder());
  }

  // Options as the dialog's OK would store them; false with a message on
  // standard error when they are not valid.
  bool Apply(ScanArguments& a, const std::string& mdf) {
    a.options.mdfPath = mdf;
    if (a.options.backupMdfPath.empty()) a.options.backupMdfPath = mdf;
    if (RefuseDatabaseInput(a.options.mdfPath)) return false;
    if (a.options.backupMdfPath != a.options.mdfPath && RefuseDatabaseInput(a.options.backupMdfPath)) return false;
    if (!a.snapshot.empty() && RefuseUnreadableInput(a.snapshot)) return false;
    if (a.options.writeLog && KindOfPath(a.options.logFolder) != PathKind::kDirectory) {
      std::fprintf(stderr, "pagewright: %s: no such folder for the activity log\n", a.options.logFolder.c_str());
      return false;
    }
    if (a.collation != "auto") {
      bool found = false;
      for (const auto& [key, entry] : state_.collations) {
        if (entry.name == a.collation) {
          a.options.collationAutoDetect = false;
          a.options.manualCollationKey = key;
          found = true;
          break;
        }
      }
      if (!found) {
        std::fprintf(stderr, "pagewright: unknown collation %s\n", a.collation.c_str());
        return false;
      }
    }
    frame_.WaitForWorker();  // the dialog opens only once no worker runs
    std::string message = ApplyRecoveryOptions(state_, a.options);
    if (!message.empty()) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return false;
    }
    return true;
  }

  // Runs the scan (or the snapshot load) to its end; true when it completed.
  bool Scan(const std::string& snapshot) {
    bool started = snapshot.empty() ? frame_.Open()
                                     : (frame_.ConfirmOptions(), frame_.LoadSnapshot(snapshot, state_.logFolder));
    if (!started) return false;
    Wait();
    return frame_.lastScanCompleted();
  }

  void Wait() {
    port_.PumpUntil([this] { return !frame_.WorkerRunning(); });
    SayLosses();
  }

  // Losses the shell logged since the last call, on standard error.
  void SayLosses() {
    const auto& losses = frame_.losses();
    if (losses.size() < said_) said_ = 0;  // a new scan started over
    for (; said_ < losses.size(); ++said_) std::fprintf(stderr, "pagewright: %s\n", losses[said_].c_str());
  }
  size_t said_ = 0;

  void Select(TreeItem item) {
    if (frame_.SelectNode(item)) Wait();
  }

  // Selects every table once, so that its columns, keys and constraints
  // appear in the tree.
  void ExpandAllTables() {
    for (TreeItem group : {frame_.userTablesItem(), frame_.systemTablesItem()}) {
      std::vector<TreeItem> tables;
      for (TreeItem t = ui_.TreeFirstChild(group); t != kNoTreeItem; t = ui_.TreeNextSibling(t)) tables.push_back(t);
      for (TreeItem t : tables) Select(t);
    }
  }

  // A table under "User Tables" (or, failing that, "System Tables", then
  // "Salvaged");
  // `what` non-empty says a miss on standard error.
  TreeItem FindTable(const std::string& name, const std::string& what = {}) {
    std::vector<std::pair<TreeItem, std::string>> user, system;
    for (TreeItem t = ui_.TreeFirstChild(frame_.userTablesItem()); t != kNoTreeItem; t = ui_.TreeNextSibling(t))
      user.emplace_back(t, ui_.TreeItemLabel(t));
    for (TreeItem t = ui_.TreeFirstChild(frame_.systemTablesItem()); t != kNoTreeItem; t = ui_.TreeNextSibling(t))
      system.emplace_back(t, ui_.TreeItemLabel(t));
    if (TreeItem t = PickByLabel(user, name, {}); t != kNoTreeItem) return t;
    if (TreeItem t = PickByLabel(system, name, {}); t != kNoTreeItem) return t;
    user.insert(user.end(), system.begin(), system.end());
    if (frame_.salvagedItem() != kNoTreeItem) {
      for (TreeItem t = ui_.TreeFirstChild(frame_.salvagedItem()); t != kNoTreeItem; t = ui_.TreeNextSibling(t))
        user.emplace_back(t, ui_.TreeItemLabel(t));
    }
    return PickByLabel(user, name, what);
  }

  AppState state_;
  TerminalUi ui_;
  MarshallingUiPort port_;
  MainFrame frame_;
};

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

void PrintCsvRow(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + CsvField(cells[i]);
  // Written by length: a value may hold U+0000.
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int RunScan(const Arguments& args) {
  Arguments parsed = args;
  ScanArguments a = ScanArgumentsOf(parsed);
  if (a.positional.size() != 1) return Misuse(parsed, a.positional.empty() ? "no database file named" : "one database file only");
  Session s(true);
  if (!s.Apply(a, a.positional[0])) return 1;
  bool completed = s.Scan(a.snapshot);
  std::printf("%s", s.ui_.TreeText().c_str());
  if (!completed) return 1;
  // The tables that will lose rows, as check names them, then the summary.
  const DatabaseCheck& account = s.frame_.account();
  const std::string losing = TablesLosingRowsText(account.tables);
  std::fputs(losing.c_str(), stderr);
  const size_t losingCount = TablesLosingRows(account.tables).size();
  std::fprintf(stderr, "%s\n",
               shell_text::CompletionSummary(s.frame_.scanDamage().Counts(), s.frame_.losses(), losingCount,
                                             s.frame_.DamagedTablesLines().size() - losingCount)
                   .c_str());
  return s.frame_.ScanDamaged() ? 2 : 0;
}

int RunTree(const Arguments& args) {
  Arguments parsed = args;
  ScanArguments a = ScanArgumentsOf(parsed);
  if (a.positional.size() != 1) return Misuse(parsed, a.positional.empty() ? "no database file named" : "one database file only");
  Session s(false);
  if (!s.Apply(a, a.positional[0])) return 1;
  if (!s.Scan(a.snapshot)) {
    s.ui_.PrintFailure(shell_text::kAborted);
    return 1;
  }
  const bool lost = s.frame_.ScanDamaged();
  s.ExpandAllTables();
  std::printf("%s", s.ui_.TreeText().c_str());
  return lost ? 2 : 0;
}

int RunRows(const Arguments& args) {
  Arguments parsed = args;
  ScanArguments a = ScanArgumentsOf(parsed);
  if (!parsed.error.empty()) return Misuse(parsed, {});
  if (a.positional.size() != 2) return Misuse(parsed, "needs a database file and a table");
  Session s(false);
  if (!s.Apply(a, a.positional[0])) return 1;
  s.state_.gridProvenance = a.provenance;
  if (!s.Scan(a.snapshot)) {
    s.ui_.PrintFailure(shell_text::kAborted);
    return 1;
  }
  TreeItem table = s.FindTable(a.positional[1], "table");
  if (table == kNoTreeItem) return 1;
  const std::string name = s.ui_.TreeItemLabel(table);
  s.Select(table);
  int page = 1;
  for (; page < a.page && s.ui_.nextEnabled; ++page) {
    if (!s.frame_.PageNext()) break;
    s.Wait();
  }
  if (page < a.page) {
    std::fprintf(stderr, "pagewright: %s has %d grid page%s; there is no page %d\n", name.c_str(), page,
                 page == 1 ? "" : "s", a.page);
    return 1;
  }
  std::printf("%s\r\n", s.ui_.pageLabel.c_str());
  PrintCsvRow(s.ui_.gridColumns);
  for (const auto& row : s.ui_.gridRows) PrintCsvRow(row);
  // What reading the table had to drop, skip or cut.
  const bool damaged = s.frame_.tableDamage().Total() > 0;
  if (damaged) std::fprintf(stderr, "%s: %s\n", name.c_str(), DamageSummary(s.frame_.tableDamage().Counts()).c_str());
  return damaged || !s.frame_.losses().empty() ? 2 : 0;
}

int RunScript(const Arguments& args) {
  Arguments parsed = args;
  ScanArguments a = ScanArgumentsOf(parsed);
  if (a.positional.size() != 2) return Misuse(parsed, "needs a database file and an object name");
  Session s(false);
  if (!s.Apply(a, a.positional[0])) return 1;
  if (!s.Scan(a.snapshot)) {
    s.ui_.PrintFailure(shell_text::kAborted);
    return 1;
  }
  const std::string& name = a.positional[1];
  TreeItem node = s.ui_.FindTreeItem(name);
  if (node == kNoTreeItem || s.FindTable(name) != kNoTreeItem) {
    s.ExpandAllTables();  // keys and constraints appear under their tables
    std::vector<std::pair<TreeItem, std::string>> candidates;
    for (const auto& [item, n] : s.ui_.nodes) {
      if (n.parent == s.frame_.userTablesItem() || n.parent == s.frame_.systemTablesItem()) continue;
      candidates.emplace_back(item, n.label);
    }
    node = PickByLabel(candidates, name, "view, procedure, function, trigger, default, key or constraint");
  }
  if (node == kNoTreeItem) return 1;
  s.Select(node);
  std::printf("%s\n", s.ui_.recordsText.c_str());
  return s.frame_.losses().empty() ? 0 : 2;
}

int RunSnapshot(const Arguments& args) {
  Arguments parsed = args;
  ScanArguments a = ScanArgumentsOf(parsed);
  if (a.positional.empty() || a.positional[0] != "save") return Misuse(parsed, "the only subcommand is save");
  a.positional.erase(a.positional.begin());
  if (a.positional.size() != 2) return Misuse(parsed, "needs a database file and the snapshot file to write");
  const std::string& out = a.positional[1];
  Session s(true);
  if (!s.Apply(a, a.positional[0])) return 1;
  // Refused before the scan where the files named on the command line tell
  // already; the save itself checks again against every file the scan read.
  if (auto refusal = OutputRefusal(out, {a.options.mdfPath, a.options.backupMdfPath})) {
    std::fprintf(stderr, "pagewright: %s\n", refusal->c_str());
    return 1;
  }
  auto isSnapshot = [](const std::filesystem::path& p) { return IsSnapshotFile(p.string()); };
  if (auto refusal = ReplaceRefusal(out, isSnapshot, "snapshot file", a.force)) {
    std::fprintf(stderr, "pagewright: %s Use --force to replace it.\n", refusal->c_str());
    return 1;
  }
  if (!s.Scan(a.snapshot)) return 1;
  if (!s.frame_.SaveSnapshot(out, a.force)) return 1;
  return s.frame_.losses().empty() ? 0 : 2;
}

int Misuse(const Arguments& a, const std::string& what) {
  if (!a.error.empty())
    std::fprintf(stderr, "%s\n", a.error.c_str());
  else
    std::fprintf(stderr, "pagewright %s: %s\n", a.command.c_str(), what.c_str());
  std::fprintf(stderr, "usage: pagewright %s\n", a.usage.c_str());
  return 1;
}

}  // namespace pagewright::cli
