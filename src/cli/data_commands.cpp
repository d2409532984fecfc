// The data commands: export (every row of the chosen tables into CSV, JSON
// Lines, SQLite or T-SQL), schema (their CREATE TABLE and CREATE INDEX
// statements) and tables (the user tables with their row and page counts).
// They open the database and build the catalog without the shell's tree.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/activity_log.h"
#include "app/loss_report.h"
#include "app/name_match.h"
#include "app/table_losses.h"
#include "app/output_guard.h"
#include "app/read_texts.h"
#include "catalog/object_details.h"
#include "cli/commands.h"
#include "export/export_run.h"
#include "export/schema_script.h"
#include "tabledata/table_account.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"

namespace pagewright::cli {

namespace {

struct DataArguments {
  std::vector<std::string> positional;
  std::string backup;
  std::string schemaScript;
  BackupChoice backupChoice;
  bool advanced = false, showDeleted = false, sql2000 = false, json = false;
  bool salvage = false, onlyDeleted = false, byteOrderMark = false, tablesOnly = false, provenance = false;
  std::string collation = "auto";
  std::string logFolder;
  std::vector<std::string> tables;
  std::string format;
  std::string output;
  unsigned threads = 0;
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  int depth = 0;  // commas inside [ ] belong to the name
  for (char c : text) {
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  if (!item.empty()) out.push_back(item);
  return out;
}

// The options of the data commands, checked; a mistake goes to args.error.
DataArguments DataArgumentsOf(Arguments& args) {
  DataArguments a;
  a.positional = args.operands;
  a.backup = args.Value("--backup");
  a.advanced = args.Has("--advanced");
  a.showDeleted = args.Has("--show-deleted");
  a.sql2000 = args.Has("--sql2000");
  a.salvage = args.Has("--salvage");
  a.schemaScript = args.Value("--schema");
  a.json = args.Has("--json");
  a.collation = args.Value("--collation", "auto");
  a.logFolder = args.Value("--log-dir");
  if (args.Has("--tables")) {
    a.tables = SplitList(args.Value("--tables"));
    if (a.tables.empty()) args.Fail("option --tables: no table named");
  }
  a.format = args.Value("--format");
  if (args.Has("--format") && a.format != "csv" && a.format != "jsonl" && a.format != "sqlite" && a.format != "sql")
    args.Fail("option --format: unknown format '" + a.format + "' (csv, sql, sqlite or jsonl)");
  a.output = args.Value("--output");
  a.onlyDeleted = args.Has("--only-deleted");
  a.byteOrderMark = args.Has("--bom");
  a.provenance = args.Has("--provenance");
  a.tablesOnly = args.Has("--tables-only");
  if (std::optional<BackupChoice> backup = BackupChoiceOf(args))
    a.backupChoice = *backup;
  else
    args.Fail("a backup option names what cannot be read");
  if (args.Has("--threads")) {
    const std::string v = args.Value("--threads");
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < 1 || n > 64)
      args.Fail("option --threads: '" + v + "' is not a number from 1 to 64");
    else
      a.threads = static_cast<unsigned>(n);
  }
  return a;
}

// Opens the database as the arguments say; a message on standard error when
// that fails. `stop`: the stop token of every read.
bool Open(const DataArguments& a, OpenedDatabase& db, const std::atomic<bool>* stop = nullptr) {
  const std::string& mdf = a.positional[0];
  const std::string backup = a.backup.empty() ? mdf : a.backup;
  if (RefuseDatabaseInput(mdf) || (backup != mdf && RefuseDatabaseInput(backup))) return false;
  CollationTable collations = LoadCollationTable(ExecutableFolder());
  bool autoDetect = true;
  int64_t manualKey = 0;
  if (a.collation != "auto") {
    bool found = false;
    for (const auto& [key, entry] : collations) {
      if (entry.name == a.collation) {
        autoDetect = false;
        manualKey = key;
        found = true;
        break;
      }
    }
    if (!found) {
      std::fprintf(stderr, "pagewright: option --collation: unknown collation %s\n", a.collation.c_str());
      return false;
    }
  }
  ReadContext options;
  options.legacyCatalog = a.sql2000;
  options.showDeleted = a.showDeleted;
  options.stop = stop;
  // The reader keeps its event sink for the secondary files it finds later:
  // both live as long as the process.
  static ProgressSink sink;
  static NotificationEvents events(&sink);
  sink.progress.Show();
  db = OpenForExport(options, std::move(collations), autoDetect, manualKey, backup, mdf, &events, a.backupChoice);
  sink.progress.Hide();
  if (SayBackupProblem(db.backupProblem)) return false;
  if (!db.reader) {
    std::fprintf(stderr, "pagewright: %s: cannot be read as a database file\n", mdf.c_str());
    return false;
  }
  if (!db.catalog) {
    std::fprintf(stderr, "pagewright: %s: the catalog cannot be read\n", mdf.c_str());
    return false;
  }
  SalvageRequest request;
  request.orphans = a.salvage;
  if (!a.schemaScript.empty()) {
    std::ifstream in(a.schemaScript, std::ios::binary);
    if (!in || !std::filesystem::is_regular_file(a.schemaScript)) {
      std::fprintf(stderr, "pagewright: %s: cannot read the creation script\n", a.schemaScript.c_str());
      return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    request.script = ReadScriptTables(ScriptText(bytes));
    request.scriptName = std::filesystem::path(a.schemaScript).filename().string();
    if (request.script.empty())
      std::fprintf(stderr, "pagewright: %s: the creation script declares no table\n", a.schemaScript.c_str());
  }
  SalvageTables(db, request);
  return true;
}

// What the open found lost (secondary files not found, files shorter than
// their allocation maps), each on standard error and in `log` when open;
// true when there was something. A database whose catalog gave no user
// table is said so too.
bool ReportOpenLosses(const OpenedDatabase& db, const std::string& mdf, ActivityLog* log = nullptr) {
  const std::vector<std::string> losses = OpenLosses(*db.reader, *db.catalog);
  for (const std::string& line : losses) {
    std::fprintf(stderr, "pagewright: %s\n", line.c_str());
    if (log != nullptr && log->isOpen()) log->Line(line);
  }
  for (const std::string& line : SalvageLines(db)) {
    std::fprintf(stderr, "pagewright: %s: %s\n", mdf.c_str(), line.c_str());
    if (log != nullptr && log->isOpen()) log->Line(line);
  }
  if (db.tables.empty()) std::fprintf(stderr, "pagewright: %s: the catalog names no user table\n", mdf.c_str());
  return !losses.empty() || db.catalogLostTables;
}

// The tables the user named (all when none); false with a message for a
// name that matches none.
bool PickTables(const OpenedDatabase& db, const std::vector<std::string>& names, std::vector<const TableEntry*>& out) {
  if (names.empty()) {
    for (const auto& t : db.tables) out.push_back(&t);
    return true;
  }
  for (const auto& name : names) {
    std::string suggestion;
    const TableEntry* t = FindTable(db.tables, name, &suggestion);
    if (t == nullptr) {
      std::fprintf(stderr, "pagewright: %s\n", NoSuchName("table", name, suggestion).c_str());
      return false;
    }
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// The exit status of an export that a request to end the process or a
// closed standard output stopped: 128 + the signal's number, as a shell
// reports a process that signal ended (130 SIGINT, 143 SIGTERM, 141 SIGPIPE).
int StoppedExitCode(bool readerGone) {
  constexpr int kInterrupt = 2, kBrokenPipe = 13;
  const int signal = TerminationSignal();
  return 128 + (signal != 0 ? signal : readerGone ? kBrokenPipe : kInterrupt);
}

// The account of the tables named (check's count of what an export
// gives): the lines of those that lose rows on standard error; true when
// one does.
bool SayTablesLosingRows(const OpenedDatabase& db, const std::vector<const TableEntry*>& named, bool advanced,
                         std::vector<TableAccount>* accounts = nullptr) {
  ReadContext read = db.read;  // as the export reads: the live rows alone are counted
  read.showDeleted = read.showAdvancedDeleted = false;
  std::vector<TableAccount> all = AccountUserTables(*db.reader, *db.catalog, read, advanced);
  std::vector<TableAccount> picked;
  for (TableAccount& t : all)
    if (std::any_of(named.begin(), named.end(), [&](const TableEntry* e) { return e->name == t.name; }))
      picked.push_back(std::move(t));
  const std::string text = TablesLosingRowsText(picked);
  std::fputs(text.c_str(), stderr);
  if (accounts != nullptr) *accounts = std::move(picked);
  return !text.empty();
}

}  // namespace

int RunExport(const Arguments& args) {
  Arguments parsed = args;
  DataArguments a = DataArgumentsOf(parsed);
  if (a.positional.size() != 1) parsed.Fail(a.positional.empty() ? "no database file named" : "one database file only");
  if (a.format.empty()) parsed.Fail("option --format is required (csv, sql, sqlite or jsonl)");
  if (a.output.empty()) parsed.Fail("option --output is required");
  if (a.byteOrderMark && a.format != "csv") parsed.Fail("option --bom: only for --format csv");
  if (!parsed.error.empty()) return Misuse(parsed, {});
  // Interrupted, the export removes what it had half written.
  static std::atomic<bool> stop{false};
  StopOnTerminationRequests(&stop);
  OpenedDatabase db;
  if (!Open(a, db, &stop)) return stop ? StoppedExitCode(false) : 1;
  if (stop) return StoppedExitCode(false);
  ActivityLog log;
  // The same words as the scanning commands' for a log that cannot be written.
  if (!a.logFolder.empty() && !log.Open(a.logFolder))
    std::fprintf(stderr, "%s The recovery goes on without it.\n", log.error().c_str());
  if (log.isOpen()) log.Line("Export of " + a.positional[0] + " as " + a.format + " to " + a.output);
  const bool lost = ReportOpenLosses(db, a.positional[0], &log);
  std::vector<const TableEntry*> tables;
  if (!PickTables(db, a.tables, tables)) return 1;

  // No output may be a file the recovery reads.
  if (a.output != "-") {
    std::vector<std::filesystem::path> inputs = {a.positional[0], a.backup.empty() ? a.positional[0] : a.backup};
    if (const BackupPages* backup = db.reader->backup())
      for (const std::string& piece : backup->paths()) inputs.emplace_back(piece);
    std::vector<std::filesystem::path> outputs;
    if (a.format == "csv" || a.format == "jsonl") {
      std::set<std::string> taken;
      for (const TableEntry* t : tables)
        outputs.push_back(std::filesystem::path(a.output) / TableFileName(*t, a.format, &taken));
    } else {
      outputs.push_back(a.output);
    }
    for (const auto& output : outputs) {
      if (auto refusal = OutputRefusal(output, inputs)) {
        std::fprintf(stderr, "pagewright export: %s\n", refusal->c_str());
        return 1;
      }
    }
  }

  ExportSettings settings;
  settings.format = a.format == "csv"     ? ExportFormat::kCsv
                    : a.format == "jsonl" ? ExportFormat::kJsonl
                    : a.format == "sqlite" ? ExportFormat::kSqlite
                                           : ExportFormat::kSql;
  settings.output = a.output;
  settings.advanced = a.advanced;
  settings.showDeleted = a.showDeleted;
  settings.onlyDeleted = a.onlyDeleted;
  settings.byteOrderMark = a.byteOrderMark;
  settings.provenance = a.provenance;
  settings.threads = a.threads;

  TerminalProgress bar;
  bar.Show();
  auto started = std::chrono::steady_clock::now();
  auto lastDraw = started - std::chrono::seconds(1);
  auto progress = [&](const ExportProgress& p) {
    auto now = std::chrono::steady_clock::now();
    if (p.pagesDone == 0) {
      started = now;
      bar.SetRange(0, std::max<int64_t>(p.pageCount, 1));
    }
    if (now - lastDraw < std::chrono::milliseconds(200) && p.pagesDone != 0) return;
    lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - started).count();
    char label[160];
    std::snprintf(label, sizeof label, "table %zu of %zu: %s, %lld rows, %.0f rows/s", p.table + 1, p.tableCount,
                  p.name.c_str(), static_cast<long long>(p.rows), seconds > 0 ? p.rows / seconds : 0.0);
    bar.SetPosition(p.pagesDone);
    bar.SetLabel(label);
  };
  auto summary = [&](const TableSummary& s) {
    bar.Clear();
    const std::string line = SummaryLine(s);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (log.isOpen()) log.Line(line);
  };
  ExportResult result = RunExport(db, tables, settings, progress, summary);
  bar.Hide();
  if (result.stopped || result.readerGone) {
    // A reader that closed the pipe took what it wanted: nothing to say.
    if (!result.readerGone) std::fprintf(stderr, "pagewright export: %s\n", result.error.c_str());
    if (log.isOpen()) log.Line("Export " + result.error);
    return StoppedExitCode(result.readerGone);
  }
  if (!result.finished) std::fprintf(stderr, "pagewright export: %s\n", result.error.c_str());
  // Pages lost with the file's end or a missing file are lost rows even
  // when every table read cleanly; with no table at all nothing was saved.
  const int code = result.ExitCode();
  if (lost && code == 0) return tables.empty() ? 1 : 2;
  return code;
}

int RunSchema(const Arguments& args) {
  Arguments parsed = args;
  DataArguments a = DataArgumentsOf(parsed);
  if (a.positional.empty()) parsed.Fail("no database file named");
  if (!parsed.error.empty()) return Misuse(parsed, {});
  OpenedDatabase db;
  if (!Open(a, db)) return 1;
  bool lost = ReportOpenLosses(db, a.positional[0]);
  std::vector<const TableEntry*> tables;
  const std::vector<std::string> names(a.positional.begin() + 1, a.positional.end());
  if (!PickTables(db, names, tables)) return 1;
  // A script of tables whose rows are partly lost is no sound copy of the
  // database: said, and exit 2.
  lost = SayTablesLosingRows(db, tables, a.advanced) || lost;
  if (a.tablesOnly) {
    SchemaSource source = LoadSchemaSource(*db.reader, db.read, *db.catalog);
    for (const TableEntry* t : tables) {
      std::string text = CreateTableScript(source, *t);
      for (const std::string& index : IndexScripts(source, *t)) text += index;
      std::printf("%s\n", text.c_str());
    }
    return lost ? 2 : 0;
  }
  // The sql export's script without its rows: every table named (all by
  // default) with its keys and indexes, their foreign keys, and the modules
  // (only the triggers of the tables named).
  SqlScriptParts parts;
  parts.rows = false;
  parts.everyModule = names.empty();
  std::unique_ptr<ExportWriter> script = MakeSqlWriter(*db.reader, db.read, *db.catalog, "-", true, parts);
  bool written = true;
  for (const TableEntry* t : tables) written = written && script->BeginTable(ExportTable{*t, {}, false}) && script->EndTable(true);
  if (!written || !script->Finish()) {
    if (!script->ReaderGone()) std::fprintf(stderr, "pagewright schema: %s\n", script->error().c_str());
    return 1;
  }
  return lost ? 2 : 0;
}

int RunTables(const Arguments& args) {
  Arguments parsed = args;
  DataArguments a = DataArgumentsOf(parsed);
  if (a.positional.size() != 1) parsed.Fail(a.positional.empty() ? "no database file named" : "one database file only");
  if (!parsed.error.empty()) return Misuse(parsed, {});
  OpenedDatabase db;
  if (!Open(a, db)) return 1;
  bool lost = ReportOpenLosses(db, a.positional[0]);
  // Expected (the count SQL Server kept) beside recoverable (what an export
  // writes), as check counts them.
  std::vector<const TableEntry*> every;
  for (const TableEntry& t : db.tables) every.push_back(&t);
  std::vector<TableAccount> accounts;
  lost = SayTablesLosingRows(db, every, a.advanced, &accounts) || lost;
  if (a.json) std::printf("[");
  bool first = true;
  for (const TableEntry& t : db.tables) {
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const TableAccount& x) { return x.name == t.name; });
    TableAccount account = it != accounts.end() ? *it : TableAccount{};
    if (it == accounts.end()) {
      // A table salvaged from its pages: the rows a read of them gives, and
      // the count the catalog kept when the catalog still names it.
      TableStream stream(*db.reader, *db.catalog, db.read, t, a.advanced);
      const bool known = std::any_of(db.catalog->objects.begin(), db.catalog->objects.end(),
                                     [&](const CatalogObject& o) { return o.typeCode == "U " && o.name == t.name; });
      if (known) account.expectedRows = ExpectedRows(*db.catalog, LoadObjectDetails(*db.catalog, t.name, "U ", {}).details);
      account.pages = static_cast<int64_t>(stream.pages().size());
      stream.Read([&](std::vector<TypedRow>& page) {
        account.recoverableRows += static_cast<int64_t>(page.size());
        return true;
      });
      if (account.LostRows() > 0) lost = true;
    }
    const std::string expected = account.expectedRows < 0 ? "null" : std::to_string(account.expectedRows);
    const std::string lostRows = account.LostRows() < 0 ? "null" : std::to_string(account.LostRows());
    if (a.json) {
      // "rows": the count the table's current rowset keeps (the rows on its
      // pages when none is kept), as this listing always gave it.
      const int64_t keptCount = LoadObjectDetails(*db.catalog, t.name, "U ", {}).details.currentRowset.rowCount;
      std::printf("%s\n  {\"name\": %s, \"schema\": %s, \"table\": %s, \"rows\": %lld, \"expectedRows\": %s, \"recoverableRows\": %lld, "
                  "\"lostRows\": %s, \"dataPages\": %lld}",
                  first ? "" : ",", JsonString(t.name).c_str(), JsonString(t.schema).c_str(),
                  JsonString(t.bareName).c_str(),
                  static_cast<long long>(keptCount >= 0 ? keptCount : account.recoverableRows),
                  expected.c_str(), static_cast<long long>(account.recoverableRows),
                  lostRows.c_str(), static_cast<long long>(account.pages));
    } else {
      std::printf("%s\t%s\t%lld recoverable\t%lld data pages\n", t.name.c_str(),
                  account.expectedRows < 0 ? "expected unknown" : (expected + " expected").c_str(),
                  static_cast<long long>(account.recoverableRows), static_cast<long long>(account.pages));
    }
    first = false;
  }
  if (a.json) std::printf("%s]\n", first ? "" : "\n");
  return lost ? 2 : 0;
}

}  // namespace pagewright::cli
