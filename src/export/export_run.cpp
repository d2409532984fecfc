/*
 * Opens a damaged database for export, optionally salvages tables the catalog lost, and streams
 * chosen tables through a format-specific writer. OpenForExport opens the reader and builds the
 * catalog, and SalvageTables then widens db.tables with salvaged tables. RunExport makes the
 * writer, runs WriteTable for each table (BeginTable, a stream read handing over rows or
 * preformatted text, EndTable), reports a summary per table, and calls Finish only when no stop or
 * closed standard output cut the run short. SummaryLine and ExitCode turn the results into text
 * and an exit status.
 */
#include "export/export_run.h"

#include <cmath>
#include <cstdio>

namespace pagewright {

// The caller tells the outcome by what is set: a null reader means the open failed (backupProblem
// says why), a reader without a catalog means the catalog could not be built, and db.tables is
// filled only when both exist.
OpenedDatabase OpenForExport(const ReadContext& options, CollationTable collations, bool autoDetectCollation,
                             int64_t manualCollationKey, const std::string& backup, const std::string& damaged,
                             ReadEventSink* events, const BackupChoice& backupChoice) {
  OpenedDatabase db;
  // The table lives on the heap so the pointer handed to the read contexts stays valid when
  // OpenedDatabase is moved.
  db.collations = std::make_unique<CollationTable>(std::move(collations));
  ReadContext open = options;
  // The open and the catalog build read with source kOldFile; the context kept in db.read for
  // later reads switches to kNewFile below.
  open.source = PageSource::kOldFile;
  open.collations = db.collations.get();
  db.reader = DatabaseReader::OpenDatabase(open, backup, damaged, events, {}, backupChoice);
  if (!db.reader->openSucceeded()) {
    db.backupProblem = db.reader->backupProblem();
    db.reader.reset();
    return db;
  }
  db.catalog = DatabaseCatalog::Build(*db.reader, open,
                                      CollationChoice{db.collations.get(), autoDetectCollation, manualCollationKey});
  if (!db.catalog) return db;
  db.read = open;
  db.read.legacyCatalog = db.catalog->legacyCatalog;
  // A collation found in the catalog's identity replaces the one given in the options.
  if (db.catalog->identity) db.read.collation = db.catalog->identity->collation;
  db.read.source = PageSource::kNewFile;
  db.tables = UserTables(*db.catalog);
  return db;
}

SalvagedDatabase SalvageDatabase(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog,
                                 const CollationTable* collations, const SalvageRequest& request) {
  SalvagedDatabase out;
  const CatalogTables tables = ReadCatalogTables(reader, read, catalog);
  out.catalogLostTables = CatalogLostTables(reader, read, tables);
  // Orphans are searched when asked outright, or when asked only beside a sound catalog and the
  // catalog has lost no tables; with neither a loss nor orphans the result holds no tables.
  const bool orphans = request.orphans || (request.orphansBesideSoundCatalog && !out.catalogLostTables);
  if (!out.catalogLostTables && !orphans) return out;
  SalvageSources sources;
  // The catalog of a backup file other than the damaged one describes an
  // older copy of the database.
  (reader.oldPath != reader.newPath ? sources.olderCopy : sources.catalog) = tables.candidates;
  InferenceSettings settings;
  if (read.collation.found) {
    // The code page is set only when positive, else the InferenceSettings default stays.
    settings.collationId = static_cast<int32_t>(read.collation.key);
    if (read.collation.codePage > 0) settings.codePage = read.collation.codePage;
  }
  for (RemnantTable& remnant : RemnantTables(ReadCatalogRemnants(reader, read, catalog), catalog)) {
    LayoutCandidate c;
    c.name = std::move(remnant.name);
    c.layout = std::move(remnant.layout);
    c.allocationUnitId = remnant.allocationUnitId;
    // A table still alive (truncated since) only describes its earlier unit.
    for (const LayoutCandidate& live : tables.candidates)
      if (live.name == c.name && live.live) c.live = true;
    sources.remnants.push_back(std::move(c));
  }
  for (const ScriptTable& table : request.script) {
    LayoutCandidate c;
    c.name = table.QualifiedName();
    c.layout = ScriptTableLayout(table, settings.collationId, collations);
    if (!request.scriptName.empty()) c.layout.detail = c.name + " in " + request.scriptName;
    // Script tables whose layout shape is not known are left out.
    if (c.layout.shape.known) sources.script.push_back(std::move(c));
  }
  SalvageResult result = Salvage(reader, read, tables, sources, settings, orphans);
  out.unitsUnread = result.unitsUnread;
  for (SalvagedTable& t : result.tables) out.tables.push_back(std::make_shared<const SalvagedTable>(std::move(t)));
  return out;
}

// Does nothing when the open or catalog build failed; otherwise db.tables becomes the catalog's
// tables together with the salvaged ones.
void SalvageTables(OpenedDatabase& db, const SalvageRequest& request) {
  if (!db.reader || !db.catalog) return;
  SalvagedDatabase salvage = SalvageDatabase(*db.reader, db.read, *db.catalog, db.collations.get(), request);
  db.catalogLostTables = salvage.catalogLostTables;
  db.unitsUnread = salvage.unitsUnread;
  db.salvaged = std::move(salvage.tables);
  db.tables = DatabaseTables(*db.catalog, db.salvaged);
}

// For a catalog that lost tables with 3 salvaged, the first line reads "the catalog has lost
// tables: 3 salvaged from pages no catalog entry owns"; with no loss and none salvaged there is no
// such line.
std::vector<std::string> SalvageLines(const OpenedDatabase& db) {
  std::vector<std::string> out;
  if (db.catalogLostTables) {
    out.push_back("the catalog has lost tables: " + std::to_string(db.salvaged.size()) +
                  " salvaged from pages no catalog entry owns");
  } else if (!db.salvaged.empty()) {
    out.push_back(std::to_string(db.salvaged.size()) + " tables salvaged from pages no catalog entry owns");
  }
  if (db.unitsUnread > 0)
    out.push_back(std::to_string(db.unitsUnread) + " allocation units hold no records a layout could be found for");
  for (const auto& t : db.salvaged)
    if (!t->note.empty()) out.push_back(t->name + ": " + t->note);
  return out;
}

// Empty for a catalog layout with no detail. An inferred layout gives its detail and confidence to
// two places, as "detail, confidence 0.80"; other sources give their source text with any detail
// in parentheses.
std::string LayoutNote(const TableLayout& layout) {
  if (layout.source == LayoutSource::kCatalog && layout.detail.empty()) return {};
  std::string out = layout.source == LayoutSource::kInferred ? layout.detail : LayoutSourceText(layout.source);
  if (layout.source != LayoutSource::kInferred && !layout.detail.empty()) out += " (" + layout.detail + ")";
  if (layout.source == LayoutSource::kInferred) {
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, ", confidence %.2f", layout.confidence);
    out += confidence;
  }
  return out;
}

namespace {

// Each phrase is plural and follows a count in SummaryLine; a value outside the cases falls to
// "other damage".
const char* ReasonText(DamageReason reason) {
  switch (reason) {
    case DamageReason::kPageUnreadable: return "pages unreadable";
    case DamageReason::kRecordRejected: return "records rejected";
    case DamageReason::kRowDropped: return "rows dropped";
    case DamageReason::kLargeValueSkipped: return "large-value parts skipped";
    case DamageReason::kValueCut: return "values cut";
    case DamageReason::kForwardUnreadable: return "forwarded records unreadable";
    case DamageReason::kSecondaryFileMissing: return "files missing";
    case DamageReason::kChainLoop: return "page chain loops";
    case DamageReason::kRecordMisfit: return "records that do not fit the table";
    case DamageReason::kValueNotStored: return "values not stored (NULL)";
    case DamageReason::kValuePageDamaged: return "large values read from pages that fail their checks";
  }
  return "other damage";
}

}  // namespace

std::string SummaryLine(const TableSummary& s) {
  const TableReadCounts& c = s.counts;
  // Records that do not parse or fit are counted among the reasons below.
  const std::string reasons = LossReasons(c.lostPages, 0, 0, c.mapsSound);
  char text[256];
  // The first %s is ", N deleted" or nothing; the temporary string behind c_str() lives until the
  // end of the full expression, so the pointer stays valid through the call.
  std::snprintf(text, sizeof text, "%s, %lld unreadable pages, %lld unreadable values",
                s.deletedRows ? (", " + std::to_string(s.deletedRows) + " deleted").c_str() : "",
                static_cast<long long>(c.unreadablePages), static_cast<long long>(c.unreadableValues));
  // Rows shown exclude deleted ones: 10 rows of which 2 deleted read as 8 rows, then ", 2 deleted,
  // …".
  std::string line = s.name + ": " + RowsText(s.rows - s.deletedRows, c.expectedRows, reasons, c.mapsSound) + text;
  if (c.layoutIncomplete) line += ", part of the layout lost (rows marked)";
  if (!c.damagedPages.empty())
    line += ", " + std::to_string(c.damagedPages.size()) + " pages read despite failed checks (their rows are marked)";
  // One clause per reason with a nonzero count, in the enum's order.
  for (size_t r = 0; r < kDamageReasonCount; ++r)
    if (s.counts.reported[r] != 0)
      line += ", " + std::to_string(s.counts.reported[r]) + " " + ReasonText(static_cast<DamageReason>(r));
  if (!s.layout.empty()) line += "; layout: " + s.layout;
  if (!s.note.empty()) line += "; " + s.note;
  // A stop is reported instead of a failure when both are set.
  if (s.stopped) line += "; stopped";
  else if (s.failed) line += "; failed: " + s.error;
  return line;
}

// 1 when the run did not finish or every table failed; 2 when any table failed, reported damage,
// or has fewer live rows than a known expected count (expectedRows >= 0); else 0. With 3 tables
// and 1 failed, the result is 2; a finished run over no tables gives 0.
int ExportResult::ExitCode() const {
  if (!finished) return 1;
  size_t failed = 0;
  bool damage = false;
  for (const auto& t : tables) {
    if (t.failed) ++failed;
    if (t.counts.Damage() > 0) damage = true;
    if (t.counts.expectedRows >= 0 && t.rows - t.deletedRows < t.counts.expectedRows) damage = true;
  }
  if (!tables.empty() && failed == tables.size()) return 1;
  return failed > 0 || damage ? 2 : 0;
}

// An output of "-" means standard output. CSV and JSONL write into a folder, created when missing,
// and take one table on standard output; SQLite needs a file path; SQL may go to either. On any
// refusal the result is null and `error` says why.
std::unique_ptr<ExportWriter> MakeWriter(OpenedDatabase& db, const ExportSettings& settings,
                                         const std::vector<const TableEntry*>& tables, std::string& error) {
  const size_t tableCount = tables.size();
  const bool toStdout = settings.output == "-";
  const std::filesystem::path output = settings.output;
  std::error_code ec;
  switch (settings.format) {
    case ExportFormat::kCsv:
    case ExportFormat::kJsonl:
      if (toStdout) {
        if (tableCount != 1) {
          error = "--output -: standard output takes exactly one table (name it with --tables)";
          return nullptr;
        }
      } else {
        // An existing folder is accepted; an existing file of another kind is not.
        if (std::filesystem::exists(output, ec) && !std::filesystem::is_directory(output, ec)) {
          error = output.string() + ": not a folder";
          return nullptr;
        }
        std::filesystem::create_directories(output, ec);
        if (ec) {
          error = output.string() + ": cannot create the folder (" + ec.message() + ")";
          return nullptr;
        }
      }
      return settings.format == ExportFormat::kCsv ? MakeCsvWriter(output, toStdout, settings.byteOrderMark)
                                                   : MakeJsonlWriter(output, toStdout);
    case ExportFormat::kSqlite:
      if (toStdout) {
        error = "--output -: a SQLite database must be written to a file";
        return nullptr;
      }
      if (std::filesystem::is_directory(output, ec)) {
        error = output.string() + ": is a folder, not a file";
        return nullptr;
      }
      {
        std::vector<TableEntry> entries;
        for (const TableEntry* t : tables) entries.push_back(*t);
        return MakeSqliteWriter(output, *db.catalog, entries, settings.WithDeleted());
      }
    case ExportFormat::kSql:
      if (!toStdout && std::filesystem::is_directory(output, ec)) {
        error = output.string() + ": is a folder, not a file";
        return nullptr;
      }
      return MakeSqlWriter(*db.reader, db.read, *db.catalog, output, toStdout);
  }
  // Reached only for a format none of the cases handles.
  return nullptr;
}

namespace {

// Reads one table into the writer; what happened goes into `s`. False when
// the export cannot go on: a stop was requested or the reader of standard
// output went away (the table's output is then removed).
bool WriteTable(OpenedDatabase& db, const ReadContext& read, const TableEntry& entry, const ExportSettings& settings,
                 ExportWriter& writer, ExportProgress& p, const std::function<void(const ExportProgress&)>& progress,
                 TableSummary& s) {
  // Progress is reported for the table before BeginTable, so the display names it even when
  // BeginTable fails.
  s.name = entry.name;
  TableStream stream(*db.reader, *db.catalog, read, entry, settings.advanced);
  if (settings.onlyDeleted) stream.KeepOnlyDeleted();
  s.layout = LayoutNote(stream.layout());
  ExportTable table{entry, {}, settings.WithDeleted(), settings.provenance};
  for (size_t k : stream.storedColumns()) table.columns.push_back(stream.columns()[k]);
  p.name = entry.name;
  p.rows = p.pagesDone = 0;
  p.pageCount = static_cast<int64_t>(stream.pages().size());
  if (progress) progress(p);
  // When standard output's reader has gone the table counts as stopped and the export ends; any
  // other failure marks the table failed and lets the next one run.
  if (!writer.BeginTable(table)) {
    s.stopped = writer.ReaderGone();
    s.failed = !s.stopped;
    s.error = writer.error();
    return !s.stopped;
  }
  bool writeFailed = false;
  const bool parallel = writer.FormatsInParallel();
  const std::vector<size_t>& stored = stream.storedColumns();
  // Rows the stream prepared as text are counted by the stream itself, so s.rows adds both: 500
  // prepared and 20 direct give 520.
  int64_t direct = 0, directDeleted = 0;  // rows the writer formatted itself
  TableStream::Prepare prepare;
  // Only a writer that formats in parallel gets a Prepare; the stream may then format whole pages
  // through FormatRows on up to settings.threads workers and hand over text instead of rows.
  if (parallel)
    prepare = [&](const std::vector<TypedRow>& rows, std::string& text) { writer.FormatRows(rows, stored, text); };
  stream.Read(
      [&](std::vector<TypedRow>& rows, std::string& text) {
        // Prepared pages come as text; the rows of a page read a row at a
        // time come as rows, which the writer writes itself.
        if (parallel && rows.empty() && !text.empty() && !writer.WriteFormatted(text)) {
          writeFailed = true;
          return false;
        }
        // Rows returns how many it wrote; fewer than given means a write failed, and returning
        // false from the callback ends the read.
        const size_t written = rows.empty() ? 0 : writer.Rows(rows, stored);
        direct += static_cast<int64_t>(written);
        for (size_t k = 0; k < written; ++k) directDeleted += rows[k].deleted ? 1 : 0;
        s.rows = stream.counts().preparedRows + direct;
        s.deletedRows = stream.counts().preparedDeletedRows + directDeleted;
        if (written < rows.size()) {
          writeFailed = true;
          return false;
        }
        p.rows = s.rows;
        p.pagesDone = stream.counts().pagesDone;
        if (progress) progress(p);
        return true;
      },
      prepare, settings.threads);
  s.counts = stream.counts();
  // On a stop the table ends as incomplete and false ends the whole export.
  if (read.StopRequested() || writer.ReaderGone()) {
    writer.EndTable(false);
    s.stopped = true;
    return false;
  }
  if (writeFailed) {
    s.failed = true;
    s.error = writer.error();
  }
  // A failed write already closed the table as incomplete; an EndTable failure is recorded only
  // when no earlier error was, so the first error is kept.
  if (!writer.EndTable(!writeFailed) && !s.failed) {
    s.failed = true;
    s.error = writer.error();
  }
  if (writer.ReaderGone()) {  // while the table's last statements went out
    s.failed = false;
    s.stopped = true;
    return false;
  }
  // The writer's note is taken only for tables that reached their end.
  s.note = writer.TakeNote();
  return true;
}

}  // namespace

// Without a writer the result holds only the error, so ExitCode gives 1. The loop ends at the
// first WriteTable that returns false or at a stop, and summary is called for every table tried,
// the stopped one included.
ExportResult RunExport(OpenedDatabase& db, const std::vector<const TableEntry*>& tables, const ExportSettings& settings,
                       const std::function<void(const ExportProgress&)>& progress,
                       const std::function<void(const TableSummary&)>& summary) {
  ExportResult result;
  std::unique_ptr<ExportWriter> writer = MakeWriter(db, settings, tables, result.error);
  if (!writer) return result;
  ReadContext read = db.read;
  // Set on a copy, so db.read keeps its own setting.
  read.showDeleted = settings.WithDeleted();
  bool goOn = true;
  for (size_t i = 0; i < tables.size() && goOn && !read.StopRequested(); ++i) {
    TableSummary s;
    // Only the table's index and count are set here; WriteTable fills in the rest.
    ExportProgress p{i, tables.size(), {}, 0, 0, 0};
    goOn = WriteTable(db, read, *tables[i], settings, *writer, p, progress, s);
    if (summary) summary(s);
    result.tables.push_back(std::move(s));
  }
  result.readerGone = writer->ReaderGone();
  // Finish is skipped, so finished stays false and ExitCode gives 1.
  if (read.StopRequested() || result.readerGone) {
    // The writer goes without finishing: what it had not put in place is
    // removed.
    result.stopped = read.StopRequested();
    result.error = result.readerGone ? "standard output was closed" : "stopped; the unfinished output was removed";
    return result;
  }
  result.finished = writer->Finish();
  if (!result.finished) result.error = writer->error();
  return result;
}

}  // namespace pagewright
