// A whole export: the chosen tables of an open database, one after the
// other, each streamed into the writer of the chosen format. One table that
// cannot be written never stops the others.
#ifndef PAGEWRIGHT_EXPORT_EXPORT_RUN_H_
#define PAGEWRIGHT_EXPORT_EXPORT_RUN_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export_writer.h"
#include "catalog/catalog_remnants.h"
#include "catalog/script_tables.h"
#include "export/table_stream.h"

namespace pagewright {

// The database a data command works on: reader and catalog, and the read
// context its tables are read with (the damaged file, as a completed scan
// leaves it, with the database's collation).
struct OpenedDatabase {
  std::unique_ptr<CollationTable> collations;
  std::unique_ptr<DatabaseReader> reader;
  std::unique_ptr<DatabaseCatalog> catalog;
  std::optional<BackupProblem> backupProblem;  // why a backup named could not be read
  ReadContext read;
  std::vector<TableEntry> tables;
  // Tables read from units no catalog entry owns (see SalvageTables).
  std::vector<std::shared_ptr<const SalvagedTable>> salvaged;
  bool catalogLostTables = false;  // salvaged without being asked: rows may be lost
  int64_t unitsUnread = 0;         // units no layout could be found for
};

// Opens `damaged` with `backup` as the backup file (the same path for one
// file) and builds the catalog. `options` carries the user's choices
// (deleted rows, SQL Server 2000 layout, stop token, damage reporter);
// `collation` names the collation table and whether the collation is
// detected or chosen. Null reader or catalog when that failed (`events`
// were told why).
// `backupChoice` picks the set, stripes and differentials of a native backup.
OpenedDatabase OpenForExport(const ReadContext& options, CollationTable collations, bool autoDetectCollation,
                             int64_t manualCollationKey, const std::string& backup, const std::string& damaged,
                             ReadEventSink* events, const BackupChoice& backupChoice = {});

// What the user gave for salvage: whether to read the units of dropped and
// truncated tables beside a sound catalog (`--salvage`), and the tables of a
// creation script (`--schema`).
struct SalvageRequest {
  bool orphans = false;
  // Orphans only beside a catalog that lost no table (what check lists).
  bool orphansBesideSoundCatalog = false;
  std::vector<ScriptTable> script;
  std::string scriptName;  // the script's file name, for the outputs
};

// The units the catalog does not own, salvaged when the catalog has lost
// tables or `request.orphans` asks (see tabledata/salvage.h): layouts from
// the catalog (an older copy's when the backup file is not the damaged
// one), its ghost rows, the request's script, else inferred.
struct SalvagedDatabase {
  std::vector<std::shared_ptr<const SalvagedTable>> tables;
  bool catalogLostTables = false;
  int64_t unitsUnread = 0;
};
SalvagedDatabase SalvageDatabase(DatabaseReader& reader, const ReadContext& read, const DatabaseCatalog& catalog,
                                 const CollationTable* collations, const SalvageRequest& request);

// SalvageDatabase on an opened database; its tables join db.tables after
// the catalog's.
void SalvageTables(OpenedDatabase& db, const SalvageRequest& request);

// What a salvage found, one line each: that the catalog lost tables and how
// many were salvaged, units no layout was found for, and each salvaged
// table's note ("salvaged.unit_72057594039697408: same layout as
// dbo.Orders: likely rows of an earlier dbo.Orders").
std::vector<std::string> SalvageLines(const OpenedDatabase& db);

// The layout source and detail of a table not read with its own catalog
// rows: "inferred from 412 records, confidence 0.62", "creation script";
// empty for a catalog layout.
std::string LayoutNote(const TableLayout& layout);

struct ExportSettings {
  ExportFormat format = ExportFormat::kCsv;
  std::string output;  // folder, file or "-"
  bool advanced = false;
  bool showDeleted = false;  // deleted rows come back, and every row carries __deleted
  bool onlyDeleted = false;  // only the deleted rows, each carrying __deleted
  bool byteOrderMark = false;  // CSV texts start with the UTF-8 byte order mark
  bool provenance = false;     // every row carries __page, __slot and __damage
  unsigned threads = 0;      // page decoders (0: one per processor)
  bool WithDeleted() const { return showDeleted || onlyDeleted; }
};

struct TableSummary {
  std::string name;
  std::string layout;  // LayoutNote of the table's layout
  int64_t rows = 0;
  int64_t deletedRows = 0;
  TableReadCounts counts;
  bool failed = false;
  bool stopped = false;  // the export stopped while the table was written (its file removed)
  std::string error;
  std::string note;  // what the writer changed to take the rows (SQLite: a key left out)
};

// "dbo.Orders: 830 rows, 0 unreadable pages, 0 unreadable values" (and the
// writer's note, the error of a table that failed, or that it was stopped).
std::string SummaryLine(const TableSummary& summary);

struct ExportProgress {
  size_t table = 0;  // 0-based
  size_t tableCount = 0;
  std::string name;
  int64_t rows = 0;
  int64_t pagesDone = 0, pageCount = 0;
};

struct ExportResult {
  std::vector<TableSummary> tables;
  bool finished = false;  // the output was completed (false: see error)
  // Why an export ended before its end: a stop was requested (the read
  // context's stop token), or the reader of standard output went away.
  // Outputs already complete stay; the one being written is removed.
  bool stopped = false;
  bool readerGone = false;
  std::string error;
  // 0: every table written without damage; 2: something written but damage
  // counted or a table failed; 1: nothing could be written.
  int ExitCode() const;
};

// Exports `tables` (entries of db.tables). `progress` is called after every
// page; `summary` once per table when it is done.
ExportResult RunExport(OpenedDatabase& db, const std::vector<const TableEntry*>& tables, const ExportSettings& settings,
                       const std::function<void(const ExportProgress&)>& progress,
                       const std::function<void(const TableSummary&)>& summary);

// The writer of a format for `tables`; null with `error` for an output it
// cannot take.
std::unique_ptr<ExportWriter> MakeWriter(OpenedDatabase& db, const ExportSettings& settings,
                                         const std::vector<const TableEntry*>& tables, std::string& error);

}  // namespace pagewright

#endif  // PAGEWRIGHT_EXPORT_EXPORT_RUN_H_
