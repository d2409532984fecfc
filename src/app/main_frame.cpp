/*
 * Runs the shell's recovery commands. Options from the dialog are checked into the shared
 * AppState, then the open or snapshot load and the scan run on one worker thread while the
 * user-interface thread keeps answering. Open and LoadSnapshot set `running`, clear the previous
 * scan and start ScanJob. ScanJob opens the DatabaseReader, builds the catalog, reports losses,
 * fills the tree, reads module values and counts damage, then EndWorker clears `running`. The
 * format layers report back through Notify as progress, status and log lines. A new worker always
 * joins the previous one first, and the database is freed either after that join or by the
 * worker's own job.
 */
#include "app/main_frame.h"

#include "app/backup_texts.h"
#include "app/loss_report.h"
#include "app/read_texts.h"
#include "app/table_losses.h"

#include <algorithm>
#include <filesystem>

#include "app/output_guard.h"
#include "pagestore/collation_table.h"
#include "pagestore/file_access.h"
#include "scripts/module_text.h"
#include "snapshot/snapshot_file.h"

namespace pagewright {

namespace {
std::string Upper(std::string s) {
  // Each char is cast to unsigned char so bytes above 127 stay in the range toupper accepts.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool IsFile(const std::string& path) {
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A data file is named .MDF; a native backup is known by its content,
// whatever its name.
bool NamesDatabase(const std::string& path) {
  // ".MDF" may appear anywhere in the upper-cased path: "/data/shop.mdf" becomes "/DATA/SHOP.MDF"
  // and passes if it is a regular file. Any regular file whose content IsBackupFile accepts also
  // passes.
  return (Upper(path).find(".MDF") != std::string::npos && IsFile(path)) || (IsFile(path) && IsBackupFile(path));
}
}  // namespace

namespace {
std::string Counted(uint64_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular: Counted(1, "loss", "losses") is "1 loss", while Counted(0,
  // ...) is "0 losses".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::string shell_text::CompletionMessage(const std::vector<std::string>& losses,
                                          const std::vector<std::string>& damagedTables) {
  // Nothing lost and no damaged table gives the plain message. Otherwise every loss comes first,
  // then every damaged table, each on its own "\n- " line.
  if (losses.empty() && damagedTables.empty()) return kCompleted;
  std::string text = kCompletedWithLosses;
  for (const std::string& loss : losses) text += "\n- " + loss;
  for (const std::string& table : damagedTables) text += "\n- " + table;
  return text;
}

std::string shell_text::CompletionSummary(const DamageCounts& counts, const std::vector<std::string>& losses,
                                          size_t tablesLosingRows, size_t tablesOnDamagedPages) {
  std::string text = DamageSummary(counts);
  std::string more;
  // Joins the parts with ", ", with no separator before the first.
  auto add = [&](const std::string& part) { more += (more.empty() ? "" : ", ") + part; };
  if (!losses.empty()) add(Counted(losses.size(), "loss", "losses") + " said above");
  if (tablesLosingRows > 0) add(Counted(tablesLosingRows, "user table loses rows", "user tables lose rows"));
  if (tablesOnDamagedPages > 0)
    add(Counted(tablesOnDamagedPages, "user table read from damaged pages", "user tables read from damaged pages"));
  if (more.empty()) return text;
  // rfind at position 0 is a prefix test. When DamageSummary did not begin with "Damage: ", its
  // text is replaced by a new sentence. Otherwise its last character is cut and the parts are
  // appended: "Damage: X." with one loss becomes "Damage: X, 1 loss said above."
  if (text.rfind("Damage: ", 0) != 0) return "Damage: " + more + ".";
  return text.substr(0, text.size() - 1) + ", " + more + ".";
}

std::string ApplyRecoveryOptions(AppState& state, const RecoveryOptions& o) {
  // Both file paths are checked before any field of `state` is written. A bad log folder below
  // returns after backupMdfPath, backupChoice and writeLog were stored, but before mdfPath and the
  // mode flags are.
  if (!NamesDatabase(o.mdfPath)) return "Please select valid SQL file path to continue the recovery process.";
  if (!NamesDatabase(o.backupMdfPath))
    return "Please select valid backup SQL file path to continue the recovery process.";
  state.backupMdfPath = o.backupMdfPath;
  state.backupChoice = o.backup;
  state.writeLog = o.writeLog;
  if (o.writeLog) {
    std::error_code ec;
    if (o.logFolder.empty() || !std::filesystem::is_directory(o.logFolder, ec))
      return "Please select valid Log file path to continue the recovery process.";
    std::string folder = o.logFolder;
    // `folder` is not empty here because that case returned above. A trailing separator is added
    // unless one is already there.
    if (folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    state.logFolder = folder;
  } else {
    state.logFolder.clear();
  }
  state.mdfPath = o.mdfPath;
  // 2 is advanced mode and 1 is standard; ScanJob tests for 2.
  state.recoveryMode = o.advanced ? 2 : 1;
  state.legacyCatalogMode = o.sql2000;
  state.showDeleted = o.showDeleted;
  state.showAdvancedDeleted = o.showAdvancedDeleted;
  state.collationAutoDetect = o.collationAutoDetect;
  // With auto-detect on, the manual key keeps its earlier value.
  if (!o.collationAutoDetect) state.manualCollationKey = o.manualCollationKey;
  return {};
}

SnapshotHeader SnapshotHeaderOf(const AppState& state, const std::string& databasePath, bool advanced) {
  // Holds the options a scan ran with; LoadSnapshot restores them from the header fields set here.
  SnapshotHeader header;
  header.databasePath = databasePath;
  header.advanced = advanced;
  header.collationAutoDetect = state.collationAutoDetect;
  header.manualCollationKey = state.manualCollationKey;
  header.legacyCatalogMode = state.legacyCatalogMode;
  header.showDeleted = state.showDeleted;
  header.showAdvancedDeleted = state.showAdvancedDeleted;
  return header;
}

MainFrame::MainFrame(AppState& state, UiPort& ui, UiWaiter waiter)
    : state_(state), ui_(ui), waiter_(std::move(waiter)) {
  ui_.SetCaption(shell_text::kStartCaption);
  // Pane lines are inserted at logLineIndex, so the pane starts filling from its top.
  state_.logLineIndex = 0;
}

MainFrame::~MainFrame() {
  // The stop flag is raised before the join so a running job can end. The database is freed only
  // once the worker can no longer touch it.
  state_.stopRequested = true;
  JoinWorker();
  FreeDatabase();
}

// ---------------------------------------------------------------------------
// Workers

bool MainFrame::Busy() {
  // A nonzero `running` means a command is in progress: the user is told to wait and the caller
  // refuses.
  if (state_.running.load() == 0) return false;
  ui_.ShowMessage(shell_text::kPleaseWait, MessageIcon::kInformation);
  return true;
}

void MainFrame::JoinWorker() {
  if (!worker_.joinable()) return;
  // While the worker is active, the waiter keeps the user interface answering the worker's calls
  // until workerActive_ drops. A bare join would block the thread those calls wait on. The join
  // then reaps the thread.
  if (workerActive_.load() && waiter_) waiter_([this] { return !workerActive_.load(); });
  worker_.join();
}

void MainFrame::WaitForWorker() { JoinWorker(); }

void MainFrame::StartWorker(std::function<void()> body) {
  JoinWorker();  // a stopped worker may still be unwinding
  // Set before the thread exists, so WorkerRunning and JoinWorker see the worker at once. The
  // thread clears the flag only after `body` has fully returned.
  workerActive_ = true;
  worker_ = std::thread([this, body = std::move(body)] {
    body();
    workerActive_ = false;
  });
}

void MainFrame::EndWorker() {
  // Runs on the worker: it clears `running` so commands are accepted again, while workerActive_
  // stays true until the job body returns.
  ui_.ShowProgress(false);
  state_.running = 0;
}

void MainFrame::Stop() {
  if (state_.running.load() == 0) return;
  if (!ui_.AskYesNo(shell_text::kStopQuestion, MessageIcon::kInformation)) return;
  // Only raises flags the worker polls. A later command still joins the worker before touching its
  // data.
  state_.running = 0;
  state_.stopRequested = true;
}

bool MainFrame::RequestClose() {
  if (state_.running.load() != 0) {
    ui_.ShowMessage(shell_text::kCloseWhileRunning, MessageIcon::kInformation);
    return false;
  }
  if (!ui_.AskYesNo(shell_text::kCloseQuestion, MessageIcon::kQuestion)) return false;
  // Joined and freed only after the user confirms. The log path is shown only if a log file was
  // actually written.
  JoinWorker();
  FreeDatabase();
  std::error_code ec;
  if (!state_.logFilePath.empty() && std::filesystem::exists(state_.logFilePath, ec))
    ui_.ShowMessage("Log file path : " + state_.logFilePath, MessageIcon::kInformation);
  return true;
}

// ---------------------------------------------------------------------------
// Activity log and output pane

void MainFrame::LogLine(const std::string& text) {
  // Every pane insert advances logLineIndex, so lines keep their order. LogLine writes both to the
  // pane and to the log file.
  ui_.InsertPaneLine(state_.logLineIndex++, text);
  log_.Line(text);
  ReportLogError();
}

void MainFrame::SayLoss(const std::string& text) {
  // Kept for the completion message and the summary count, as well as logged.
  losses_.push_back(text);
  LogLine(text);
}

// Goes to the pane only, not to the log file.
void MainFrame::PaneLine(const std::string& text) { ui_.InsertPaneLine(state_.logLineIndex++, text); }

void MainFrame::FailureLine(const std::string& text) {
  ui_.InsertFailureLine(state_.logLineIndex++, text);
  log_.Line(text);
  ReportLogError();
}

void MainFrame::FailureMessage(const std::string& text, MessageIcon icon) { ui_.ShowFailure(text, icon); }

void MainFrame::ReportLogError() {
  // Reported once per log, since OpenLog resets the flag.
  if (logErrorReported_ || log_.error().empty()) return;
  logErrorReported_ = true;
  // A pane line only: the recovery goes on without its log, and a message
  // box would hold the worker until it is closed.
  ui_.InsertFailureLine(state_.logLineIndex++, log_.error() + " The recovery goes on without it.");
}

void MainFrame::OpenLog(const std::string& folder) {
  logErrorReported_ = false;
  // With logging off, any log still open from an earlier run is closed.
  if (!state_.writeLog) {
    log_.Close();
    return;
  }
  // The log receives every file the database is read from, the files no output may overwrite.
  log_.Open(folder, DatabaseFiles());
  ReportLogError();
}

std::vector<std::filesystem::path> MainFrame::DatabaseFiles() const {
  // Empty paths are skipped and duplicates are kept. Each secondary file is added under its
  // recorded name and under the same file name beside the damaged copy: "D:/sql/x.ndf" with a
  // damaged copy "/rec/db.mdf" adds both "D:/sql/x.ndf" and "/rec/x.ndf".
  std::vector<std::filesystem::path> files;
  auto add = [&files](const std::filesystem::path& p) {
    if (!p.empty()) files.push_back(p);
  };
  add(mdfCopy_);
  add(state_.snapshotMode ? state_.snapshotSourcePath : backupCopy_);
  if (reader_) {
    add(reader_->oldPath);
    add(reader_->newPath);
    if (const BackupPages* backup = reader_->backup())
      for (const std::string& piece : backup->paths()) add(piece);
    const std::filesystem::path damagedFolder = std::filesystem::path(mdfCopy_).parent_path();
    for (const auto& [id, row] : reader_->secondaryFileMap) {
      add(row.physicalName);
      add(damagedFolder / std::filesystem::path(row.physicalName).filename());
    }
  }
  return files;
}

void MainFrame::Notify(const Notification& n) {
  // Called from worker threads; each notification is forwarded to the user-interface port.
  switch (n.id) {
    case NotificationId::kProgressRange: ui_.SetProgressRange(n.wParam, n.lParam); break;
    case NotificationId::kStatusText: ui_.SetRecordsText(n.text); break;
    case NotificationId::kOpenFailed:
      // The reader that failed is freed by the scan job once the open
      // sequence has returned.
      ui_.SetProgressPos(0);
      ui_.SetRecordsText("");
      FailureMessage(n.text, MessageIcon::kError);
      break;
    case NotificationId::kProgressPos: ui_.SetProgressPos(n.wParam); break;
    case NotificationId::kLogLine: LogLine(n.text); break;
    case NotificationId::kNodeSelected: SelectNode(n.lParam); break;
    case NotificationId::kPagePrevious: PagePrevious(); break;
    case NotificationId::kPageNext: PageNext(); break;
  }
}

// ---------------------------------------------------------------------------
// Open, snapshots and the scan job

void MainFrame::FreeDatabase() {
  // The salvaged tables and the catalog are released before the reader they were read from.
  salvaged_.clear();
  catalog_.reset();
  reader_.reset();
}

void MainFrame::ResetPreviousScan() {
  // Clears everything a previous scan left behind: its account, module values, paging, database,
  // grid and tree. The fixed nodes go back to kNoTreeItem.
  account_ = DatabaseCheck();
  ui_.SetRecoveryReport("");
  scanModuleValues_.clear();
  moduleValues_.clear();
  moduleValuesLoaded_ = false;
  paging_.reset();
  FreeDatabase();
  ui_.ClearGrid();
  gridColumnCount_ = 0;
  ui_.SetRecordsText("");
  ui_.DeleteAllTreeItems();
  nodes_ = FixedNodes();
  displayedItem_ = kNoTreeItem;
}

void MainFrame::ConfirmOptions() {
  // A stopped worker may still read mdfCopy_ and backupCopy_ while it unwinds, so the join comes
  // first.
  JoinWorker();
  mdfCopy_ = state_.mdfPath;
  backupCopy_ = state_.backupMdfPath;
}

bool MainFrame::Open() {
  if (Busy()) return false;
  JoinWorker();
  // `running` is set on this thread before the worker starts, so Busy refuses every later command
  // at once. The log is opened and its path kept before the first LogLine.
  state_.running = 1;
  ConfirmOptions();
  ui_.DeleteAllTreeItems();
  ui_.SetRecordsText("");
  ui_.SetPageLabel("");
  ui_.DeleteAllGridRows();
  ui_.EnablePagingButtons(false, false);
  ui_.SetCaption(mdfCopy_);
  ui_.ShowProgress(true);
  OpenLog(state_.logFolder);
  state_.logFilePath = log_.path().string();
  LogLine(mdfCopy_ + " File is selected for recovery....");
  state_.snapshotMode = false;
  ResetPreviousScan();
  StartWorker([this] { ScanJob(); });
  return true;
}

bool MainFrame::LoadSnapshot(const std::string& snapshotPath, const std::string& logFolder) {
  if (Busy()) return false;
  // Opening a pipe or a device to read it would wait for a writer.
  PathKind kind = KindOfPath(snapshotPath);
  // A missing path is let through: ReadSnapshotHeader then fails, and only the snapshot path is
  // stored.
  if (kind != PathKind::kRegular && kind != PathKind::kMissing) {
    FailureMessage("Cannot read " + snapshotPath + ": it is " + PathKindName(kind) + ", not a regular file.");
    return false;
  }
  JoinWorker();
  state_.running = 1;
  log_.Close();
  std::filesystem::path folder = logFolder.empty() ? ExecutableFolder() : std::filesystem::path(logFolder);
  // The log goes to the executable's folder when none is named, or to "./" when that is also
  // empty, always ending in "/".
  state_.logFolder = folder.empty() ? std::string("./") : folder.string() + "/";
  OpenLog(state_.logFolder);
  state_.snapshotMode = true;
  if (auto header = ReadSnapshotHeader(snapshotPath)) {
    state_.snapshotPath = snapshotPath;
    state_.snapshotSourcePath = header->databasePath;
    state_.collationAutoDetect = header->collationAutoDetect;
    if (!header->collationAutoDetect) state_.manualCollationKey = header->manualCollationKey;
    state_.legacyCatalogMode = header->legacyCatalogMode;
    state_.showDeleted = header->showDeleted;
    state_.showAdvancedDeleted = header->showAdvancedDeleted;
  } else {
    state_.snapshotPath = snapshotPath;
  }
  StartWorker([this] { ScanJob(); });
  return true;
}

// Runs synchronously on the calling thread, not on a worker, with `running` set for its length.
// Without a reader, `failure` stays empty and only the cannot-save texts are shown.
bool MainFrame::SaveSnapshot(const std::string& snapshotPath, bool force) {
  if (Busy()) return false;
  JoinWorker();
  state_.running = 1;
  PaneLine(snapshot_text::kSaving);
  std::optional<std::string> failure;
  if (reader_) {
    failure = OutputRefusal(snapshotPath, DatabaseFiles());
    // Refusals are checked in order: a file of the open database, then an existing non-snapshot
    // file without `force`. Only then is the file written to a temporary and moved into place.
    if (!failure)
      failure = ReplaceRefusal(snapshotPath, [](const std::filesystem::path& p) { return IsSnapshotFile(p.string()); },
                               "snapshot file", force);
    if (!failure) {
      failure = WriteReplacing(snapshotPath, [this](const std::filesystem::path& temporary) {
        return WriteSnapshot(temporary.string(), SnapshotHeaderOf(state_, mdfCopy_, advancedMode_), *reader_);
      });
    }
  }
  const bool saved = reader_ && !failure;
  state_.running = 0;
  if (saved) {
    PaneLine(snapshot_text::kSaved + snapshotPath);
    ui_.ShowMessage(snapshot_text::kSaved + snapshotPath, MessageIcon::kInformation);
  } else {
    if (failure) ui_.InsertFailureLine(state_.logLineIndex++, *failure);
    ui_.InsertFailureLine(state_.logLineIndex++, snapshot_text::kCannotSave);
    FailureMessage(snapshot_text::kCannotSave);
  }
  return saved;
}

void MainFrame::ScanJob() {
  lastScanCompleted_ = false;
  // Cleared here and set again from the catalog once it is built.
  state_.legacyCatalogMode = false;
  ResetPreviousScan();
  // A new scan reads the backup file until it completes, and finds its own
  // collation (an earlier scan's must not carry over to another database).
  state_.pageSource = 1;
  state_.collationFound = false;
  state_.collationName.clear();
  state_.collationKey = 0;
  state_.collationCodePage = 0;
  state_.versionText.clear();
  scanDamage_.Clear();
  tableDamage_.Clear();

  losses_.clear();
  // In snapshot mode, the old file is the source the snapshot was taken of.
  const std::string oldPath = state_.snapshotMode ? state_.snapshotSourcePath : backupCopy_;
  if (oldPath.empty()) {
    FailureMessage(shell_text::kBrowseOld);
    EndWorker();
    return;
  }
  LogLine("Browse File Path:\t" + oldPath);
  if (state_.recoveryMode == 2) {
    LogLine("Advanced mode is selected for file recovery.");
    advancedMode_ = true;
  } else {
    LogLine("Standard mode is selected for file recovery.");
    advancedMode_ = false;
  }
  LogLine("Scanning of file starts...");
  if (mdfCopy_.empty()) {
    FailureMessage(shell_text::kBrowseNew);
    EndWorker();
    return;
  }
  // Frees the partly opened database and clears the tree. It ends the worker state before telling
  // the user.
  auto aborted = [&] {
    FreeDatabase();
    ui_.DeleteAllTreeItems();
    EndWorker();
    FailureLine(shell_text::kAborted);
    FailureMessage(shell_text::kAborted);
  };
  const ReadContext scan = state_.MakeReadContext(&scanDamage_);
  DatabaseReader::SnapshotMapLoader fromSnapshot;
  if (state_.snapshotMode) {
    // The path and read context are captured by value, so the loader does not follow later changes
    // to state_.
    fromSnapshot = [snapshotPath = state_.snapshotPath, scan, this](DatabaseReader& r) {
      return ReadSnapshotMaps(snapshotPath, r, scan, &events_);
    };
  }
  reader_ = DatabaseReader::OpenDatabase(scan, oldPath, mdfCopy_, &events_, fromSnapshot, state_.backupChoice);
  // A stop during the open sequence ends only that sequence.
  if (state_.StopRequested()) state_.stopRequested = false;
  if (!reader_->openSucceeded()) {
    if (reader_->backupProblem()) FailureMessage(BackupProblemText(*reader_->backupProblem()), MessageIcon::kError);
    aborted();
    return;
  }
  catalog_ = DatabaseCatalog::Build(*reader_, scan,
                                    CollationChoice{&state_.collations, state_.collationAutoDetect,
                                                    state_.manualCollationKey});
  if (!catalog_) {
    aborted();
    return;
  }
  state_.legacyCatalogMode = catalog_->legacyCatalog;
  if (catalog_->identity) {
    state_.TakeBoot(*catalog_->identity);
    const IdentityTexts shown = DescribeIdentity(catalog_->identity);
    state_.versionText = shown.version;
    if (catalog_->identity->collation.found) state_.collationName = shown.collation;
  }
  // Boot, secondary-file and short-file losses are said before the lost tables are salvaged.
  for (const std::string& loss : OpenLosses(*reader_, *catalog_)) SayLoss(loss);
  SalvageLostTables();
  if (catalog_->objects.empty() && salvaged_.empty()) {
    FailureLine(shell_text::kNoObjects);
    ui_.DeleteAllTreeItems();
    EndWorker();
    return;
  }
  if (state_.versionText.empty()) {
    state_.versionText = std::string("Database version: ") + shell_text::kUnknownVersion;
    LogLine(state_.versionText);
  } else {
    LogLine("Database version: " + state_.versionText);
  }
  if (state_.collationName.empty()) state_.collationName = shell_text::kUnknownCollation;
  LogLine("Collation Type: " + state_.collationName);
  const std::string name = reader_->databaseName.empty() ? shell_text::kRepairDatabase : reader_->databaseName;
  CreateFixedNodes(name);
  const bool built = BuildTree();
  AddSalvagedNodes();
  // Salvaged tables alone are enough to keep the scan going when no named object reached the tree.
  if (!built && salvaged_.empty()) {
    ui_.DeleteAllTreeItems();
    EndWorker();
    FailureLine(shell_text::kNoNamedObject);
    FailureMessage(shell_text::kNoNamedObject);
    return;
  }
  ui_.SortTreeChildren(nodes_.userTables);
  ui_.RedrawTree();
  // Module values are read while pageSource is still 1; reads after the switch below use source 2.
  RetrieveModuleValues(*reader_, state_.MakeReadContext(&scanDamage_), *catalog_, scanModuleValues_,
                       ModuleTableColumns(*catalog_), &events_);
  state_.pageSource = 2;
  AccountDatabase();
  ui_.RedrawTree();
  EndWorker();
  ui_.SetCaption(shell_text::kCompletedCaption);
  const std::vector<std::string> damaged = DamagedTablesLines();
  // DamagedTablesLines lists the tables losing rows first, so the rest are those on damaged pages.
  // With 5 lines and 2 losing, the summary gets 2 and 3.
  const size_t losing = TablesLosingRows(account_.tables).size();
  LogLine(shell_text::CompletionSummary(scanDamage_.Counts(), losses_, losing, damaged.size() - losing));
  LogLine(shell_text::kCompletedLine);
  lastScanCompleted_ = true;
  ui_.ShowMessage(shell_text::CompletionMessage(losses_, damaged),
                  ScanDamaged() ? MessageIcon::kWarning : MessageIcon::kInformation);
}

void MainFrame::AccountDatabase() {
  LogLine(shell_text::kCheckingPages);
  ui_.SetCaption(shell_text::kCheckingPages);
  account_ = CheckDatabase(*reader_, catalog_.get());
  // The export read polls stopRequested, so a stop ends the count early; it is consumed just
  // below.
  const ReadContext read = ExportRead(*catalog_, &state_.stopRequested);
  AccountTables(account_, *reader_, *catalog_, read);
  SurveySalvage(account_, *reader_, read, *catalog_);
  // A stop ends only the count: the tables counted so far are shown.
  if (state_.StopRequested()) state_.stopRequested = false;
  // With the boot page unreadable, the account takes the name the identity gives.
  if (catalog_->identity && !catalog_->identity->bootPageReadable())
    account_.databaseName = DescribeIdentity(catalog_->identity).name;
  // Tree labels are matched to account names by exact text. When two accounts share a name, the
  // later one's note is set last.
  for (TreeItem t = ui_.TreeFirstChild(nodes_.userTables); t != kNoTreeItem; t = ui_.TreeNextSibling(t)) {
    const std::string label = ui_.TreeItemLabel(t);
    for (const TableAccount& a : account_.tables)
      if (a.name == label) ui_.SetTreeItemNote(t, RowsNote(a), LosesRows(a));
  }
  ui_.SetRecoveryReport(FormatCheckText(account_));
}

std::vector<std::string> MainFrame::DamagedTablesLines() const {
  std::vector<std::string> lines;
  for (const TableAccount* t : TablesLosingRows(account_.tables)) lines.push_back(AccountLine(*t));
  // Tables already listed as losing rows are skipped, so no table appears twice.
  for (const TableAccount& t : account_.tables)
    if (!LosesRows(t) && !t.damagedPages.empty()) lines.push_back(AccountLine(t));
  return lines;
}

bool MainFrame::ScanDamaged() const {
  // Rebuilds the damaged-table lines on each call rather than keeping them.
  return !losses_.empty() || scanDamage_.Total() > 0 || !DamagedTablesLines().empty();
}

}  // namespace pagewright
