// The commands a desktop window adds to the shell: a grid cell's whole
// value, and the export of the tables ticked in the tree.
#include <algorithm>

#include "app/main_frame.h"
#include "app/output_guard.h"
#include "export/schema_script.h"

namespace pagewright {

// The cell is read only when no worker runs and the paging view and row index are valid; any
// failure yields an empty optional rather than an error.
std::optional<GridCell> MainFrame::ReadGridCell(int row, int column) {
  if (Busy()) return std::nullopt;
  JoinWorker();  // a worker that cleared `running` may still be returning
  if (!paging_ || row < 0 || column < 0 || static_cast<size_t>(row) >= gridRecords_.size()) return std::nullopt;
  // Grid columns are the stored columns, in descriptor order.
  size_t descriptor = shownColumns_.size();
  // Grid column N is the Nth descriptor that is stored: with descriptors [stored, not stored,
  // stored], grid column 1 maps to descriptor 2. Unstored columns are skipped without advancing
  // `shown`.
  for (size_t i = 0, shown = 0; i < shownColumns_.size(); ++i) {
    if (shownColumns_[i].physicalColumnId == kNotStoredColumn) continue;
    if (shown++ == static_cast<size_t>(column)) {
      descriptor = i;
      break;
    }
  }
  // No stored descriptor had that grid position, so the column is out of range.
  if (descriptor == shownColumns_.size()) return std::nullopt;
  // The whole row is read again through the pager, and its cells are indexed by descriptor, not by
  // grid column.
  std::optional<TypedRow> record = paging_->FullRow(gridRecords_[static_cast<size_t>(row)]);
  if (!record || descriptor >= record->cells.size()) return std::nullopt;
  // The cell's value is moved out of the local row copy, which is discarded on return.
  return GridCell{shownColumns_[descriptor].name, DeclaredType(shownColumns_[descriptor]),
                  std::move(record->cells[descriptor])};
}

// Returns false when busy or when nothing is open; otherwise the work runs on a worker and true
// means only that it started.
bool MainFrame::Export(const ExportSettings& settings, const std::vector<TreeItem>& checked) {
  if (Busy()) return false;
  JoinWorker();
  if (!reader_ || !catalog_) {
    ui_.ShowMessage(export_text::kNothingToExport, MessageIcon::kInformation);
    return false;
  }
  // The tables among the ticked items: children of the two table groups.
  std::vector<std::string> names;
  // Only items whose parent is a table group count; the group nodes themselves and any other
  // ticked items are ignored. The salvaged group counts only when it exists.
  for (TreeItem item : checked) {
    const TreeItem parent = ui_.TreeItemParent(item);
    if (parent != kNoTreeItem && (parent == nodes_.userTables || parent == nodes_.systemTables ||
                                  (parent == nodes_.salvaged && nodes_.salvaged != kNoTreeItem)))
      names.push_back(ui_.TreeItemLabel(item));
  }
  // `running` is set on this thread before the worker starts and is cleared only by `finish` in
  // ExportJob.
  state_.running = 1;
  ui_.ShowProgress(true);
  ui_.SetProgressPos(0);
  // `settings` is copied and `names` moved into the closure; `mutable` lets the closure move both
  // into ExportJob.
  StartWorker([this, settings, names = std::move(names)]() mutable { ExportJob(std::move(settings), std::move(names)); });
  return true;
}

void MainFrame::ExportJob(ExportSettings settings, std::vector<std::string> names) {
  // Every exit of the job goes through `finish`: it records the exit code, drops a pending stop
  // request, hides progress and clears `running` before showing the message.
  auto finish = [&](int code, const std::string& message, MessageIcon icon) {
    lastExportExitCode_ = code;
    if (state_.StopRequested()) state_.stopRequested = false;
    ui_.ShowProgress(false);
    state_.running = 0;
    ui_.ShowMessage(message, icon);
  };
  // Indexed by the format's enum value, so this order must match ExportFormat's.
  static const char* const kFormatNames[] = {"csv", "jsonl", "sqlite", "sql"};
  LogLine(std::string("Export of ") + mdfCopy_ + " as " + kFormatNames[static_cast<int>(settings.format)] + " to " +
          settings.output);

  // The open database is lent to the export while it runs: the reader and
  // the catalog are not read by anything else until `running` clears.
  OpenedDatabase db;
  db.tables = DatabaseTables(*catalog_, salvaged_);
  std::vector<const TableEntry*> tables;
  // Ticked names become table entries; names with no table are dropped, and repeats are removed by
  // comparing entry pointers.
  for (const std::string& name : names)
    if (const TableEntry* t = FindTable(db.tables, name); t && std::find(tables.begin(), tables.end(), t) == tables.end())
      tables.push_back(t);
  // When nothing usable was ticked, every table of the database is exported.
  if (tables.empty())
    for (const TableEntry& t : db.tables) tables.push_back(&t);
  if (tables.empty()) {
    FailureLine(export_text::kNoTables);
    finish(1, export_text::kNoTables, MessageIcon::kInformation);
    return;
  }

  // No output may be a file the recovery reads.
  std::vector<std::filesystem::path> outputs;
  // CSV and JSONL write one file per table inside the output directory; `taken` is shared so each
  // table's file name is chosen knowing the names already given.
  if (settings.format == ExportFormat::kCsv || settings.format == ExportFormat::kJsonl) {
    std::set<std::string> taken;
    for (const TableEntry* t : tables)
      outputs.push_back(std::filesystem::path(settings.output) /
                        TableFileName(*t, settings.format == ExportFormat::kCsv ? "csv" : "jsonl", &taken));
  } else {
    outputs.push_back(settings.output);
  }
  for (const auto& output : outputs) {
    // Each output is checked against the database's files before anything is written, and before
    // the reader and catalog are lent out, so these early returns leave both in place.
    if (auto refusal = OutputRefusal(output, DatabaseFiles())) {
      FailureLine(*refusal);
      finish(1, *refusal, MessageIcon::kError);
      return;
    }
  }

  DamageCounters damage;
  // From here to the return of the reader and catalog below, no path may return: both are owned by
  // `db` while RunExport runs.
  db.reader = std::move(reader_);
  db.catalog = std::move(catalog_);
  db.read = state_.MakeReadContext(&damage);
  settings.advanced = advancedMode_;
  settings.showDeleted = state_.showDeleted;
  ui_.SetProgressRange(0, static_cast<int64_t>(tables.size()));
  // Progress moves once per table, when its first page is about to be done, to that table's index
  // in the list.
  auto progress = [this](const ExportProgress& p) {
    if (p.pagesDone == 0) ui_.SetProgressPos(static_cast<int64_t>(p.table));
  };
  auto summary = [this](const TableSummary& s) { LogLine(SummaryLine(s)); };
  ExportResult result = RunExport(db, tables, settings, progress, summary);
  reader_ = std::move(db.reader);
  catalog_ = std::move(db.catalog);

  const int code = result.ExitCode();
  // A stopped export ends with an information message; any other unfinished export ends with an
  // error message.
  if (!result.finished) {
    FailureLine(result.error);
    finish(code, result.error, result.stopped ? MessageIcon::kInformation : MessageIcon::kError);
    return;
  }
  // The summary counts the tables the result reports and uses `code == 0` to choose its success
  // wording.
  const std::string done = export_text::Done(result.tables.size(), settings.output, code == 0);
  LogLine(done);
  finish(code, done, MessageIcon::kInformation);
}

}  // namespace pagewright
