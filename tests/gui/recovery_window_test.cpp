// The window as a person with one damaged file meets it: Open needs only
// that file and takes typed or pasted paths, a file can be opened at once
// and is remembered under File > Recent, deleted rows stand out in the
// grid, long texts show their first characters, and a scan that lost
// something says so when it completes.
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "gui/main_window.h"
#include "gui/options_dialog.h"
#include "gui_test.h"
#include "pagestore/collation_table.h"
#include "support/builder/catalog_builder.h"
#include "support/corpus.h"
#include "support/builder/lob_builder.h"

namespace pagewright::testing {
namespace {

using namespace build;

class RecoveryWindowTest : public QObject {
  Q_OBJECT
  std::string body_;
  std::unique_ptr<TempFile> file_;
  // Log folder shared by the tests that scan; it is removed when the test object is destroyed.
  QTemporaryDir logs_;

  // Scans `path` through the options dialog with `fill` deciding the fields.
  static void Open(MainWindow& window, const std::function<void(OptionsDialog&)>& fill) {
    // OpenCommand calls this callback with the options dialog instead of waiting for a person:
    // `fill` sets the fields, accept runs the checks, and the returned result code tells
    // OpenCommand whether to scan.
    window.OpenCommand([&](QDialog& dialog) {
      fill(static_cast<OptionsDialog&>(dialog));
      dialog.accept();
      return dialog.result();
    });
    // The scan runs on a worker, so the assertions that follow wait until it has stopped.
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
  }

  static void ShowTable(MainWindow& window, const QString& label) {
    const TreeItem table = window.tree()->FindByLabel(label);
    QVERIFY(table != kNoTreeItem);
    // Selecting a tree node starts loading the grid on the worker, so the helper waits again
    // before returning.
    QVERIFY(window.frame().SelectNode(table));
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
  }

 private slots:
  void initTestCase() {
    QSettings().remove(QStringLiteral("RecentFiles"));
    // 300 sentences of 22 characters plus the digits of `i`: 6600 + 10·1 + 90·2 + 200·3 = 7390
    // bytes, well beyond one page, so the text is stored as a LOB.
    for (int i = 0; i < 300; ++i) body_ += "Line " + std::to_string(i) + " of a long note. ";
    LobStore lob;
    const Bytes bodyPointer = lob.TextPointerTo(Ascii(body_));
    const Bytes imagePointer = lob.TextPointerTo(Bytes(3000, 0x42));
    CatalogBuilder b;
    TableDef t;
    t.name = "Notes";
    // Body and Scan are 16-byte text/image columns, each holding the pointer made above; row 2
    // holds nulls instead.
    t.columns = {IntColumn("Id", false), TypedColumn("Body", kSqlText, 16), TypedColumn("Scan", kSqlImage, 16)};
    t.rows = {{IntValue(1), ComplexValue(bodyPointer), ComplexValue(imagePointer)},
              {IntValue(2), Null(), Null()}};
    // Id 3 is stored as a ghost row; it appears in the grid only when deleted rows are shown.
    t.ghostRows = {{IntValue(3), Null(), Null()}};
    b.AddTable(t);
    DatabaseBuilder db = b.Build();
    lob.WriteInto(db);
    file_ = std::make_unique<TempFile>(db.Build(), "Notes.mdf");
  }

  void OpenNeedsOnlyTheDamagedFileAndTakesTypedPaths() {
    AppState state;
    state.collations = LoadCollationTable(ExecutableFolder());
    RecordedMessages told;
    OptionsDialog dialog(state, told.Make());
    QVERIFY(!dialog.mdfField()->isReadOnly());
    QVERIFY(!dialog.backupField()->isReadOnly());
    // Pasted with quotes and blanks around it, no backup named.
    dialog.mdfField()->setText(QStringLiteral("  \"%1\" ").arg(QString::fromStdString(file_->str())));
    dialog.backupField()->clear();
    dialog.accept();
    QCOMPARE(told.told, QStringList{});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The surrounding blanks and quotes have been removed from the stored path.
    QCOMPARE(state.mdfPath, file_->str());
    QCOMPARE(state.backupMdfPath, file_->str());
  }

  void AFileOpensAtOnceAndIsRememberedUnderRecent() {
    AppState state;
    RecordedMessages told;
    MainWindow window(state, told.Make());
    state.logFolder = logs_.path().toStdString();
    QVERIFY(!window.recentMenu()->isEnabled());
    QVERIFY(window.OpenFile(QString::fromStdString(file_->str())));
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QVERIFY(window.frame().lastScanCompleted());
    QCOMPARE(told.told.last(), QStringLiteral("Scanning process completed."));
    QCOMPARE(window.RecentFiles(), QStringList{QString::fromStdString(file_->str())});
    QVERIFY(window.recentMenu()->isEnabled());
    QCOMPARE(window.recentMenu()->actions().size(), 1);
    // The recent entry opens the file again.
    told.told.clear();
    // Triggering the single Recent action scans the same file again and ends with the same
    // completion message.
    window.recentMenu()->actions().front()->trigger();
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QCOMPARE(told.told.last(), QStringLiteral("Scanning process completed."));
    QVERIFY(!window.OpenFile(QStringLiteral("/nonexistent/lost.mdf")));
    QCOMPARE(told.told.last(), QStringLiteral("Please select valid SQL file path to continue the recovery process."));
    // The failed open did not add an entry to the Recent list.
    QCOMPARE(window.RecentFiles().size(), 1);
  }

  void DeletedRowsAreMarkedAndLongTextsShowTheirBeginning() {
    AppState state;
    state.collations = LoadCollationTable(ExecutableFolder());
    state.previewLargeText = true;
    RecordedMessages told;
    MainWindow window(state, told.Make());
    Open(window, [&](OptionsDialog& d) {
      d.SetPaths(QString::fromStdString(file_->str()), {}, logs_.path());
      d.showDeleted()->setChecked(true);
    });
    QVERIFY(window.frame().lastScanCompleted());
    ShowTable(window, QStringLiteral("dbo.Notes"));
    RecordsModel& grid = window.records()->model();
    // Three rows: the two live ones plus ghost row 3, shown because "show deleted" was ticked.
    QCOMPARE(grid.rowCount(), 3);
    int deleted = -1;
    for (int row = 0; row < grid.rowCount(); ++row) {
      if (grid.Cell(row, 0) == "3") deleted = row;
      QCOMPARE(grid.IsDeleted(row), grid.Cell(row, 0) == "3");
    }
    QVERIFY(deleted >= 0);
    // A deleted row's vertical header is the mark followed by its 1-based number; for example, row
    // index 2 shows "✕ 3".
    QCOMPARE(grid.headerData(deleted, Qt::Vertical, Qt::DisplayRole).toString(),
             QStringLiteral("\u2715 %1").arg(deleted + 1));
    QVERIFY(grid.data(grid.index(deleted, 0), Qt::BackgroundRole).isValid());
    // Compares with a live row: row 1 if the deleted row is row 0, otherwise row 0. The live row
    // has no background.
    QVERIFY(!grid.data(grid.index(deleted == 0 ? 1 : 0, 0), Qt::BackgroundRole).isValid());
    // The text's first characters are in the grid, the bytes stay behind
    // their placeholder, and the viewer still gives the whole text.
    int first = -1;
    for (int row = 0; row < grid.rowCount(); ++row)
      if (grid.Cell(row, 0) == "1") first = row;
    QVERIFY(first >= 0);
    // rfind with start position 0 tests whether the cell begins with the note's first sentences.
    QVERIFY(grid.Cell(first, 1).rfind("Line 0 of a long note. Line 1", 0) == 0);
    QCOMPARE(grid.Cell(first, 2), std::string("<BINARY DATA>"));
    // The viewer reads the whole LOB, all 7390 bytes, not only the preview shown in the grid cell.
    ValueViewer* viewer = window.OpenCellViewer(first, 1);
    QVERIFY(viewer != nullptr);
    QCOMPARE(viewer->SavedBytes().toStdString(), body_);
  }

  void AScanThatLostPagesSaysSoWhenItCompletes() {
    std::vector<uint8_t> bytes;
    for (const auto& f : CorpusFiles())
      if (f.file == "655_sampledbs_northwnd.mdf") bytes = ReadFileBytes(f.path);
    if (bytes.empty()) QSKIP("the corpus (655_sampledbs_northwnd.mdf) is not there");
    // Cutting the file to half its size leaves pages that the allocation maps still count. The
    // completion message reports this as a loss.
    bytes.resize(bytes.size() / 2);
    TempFile example(bytes, "Short.mdf");
    AppState state;
    state.collations = LoadCollationTable(ExecutableFolder());
    RecordedMessages told;
    MainWindow window(state, told.Make());
    Open(window, [&](OptionsDialog& d) { d.SetPaths(QString::fromStdString(example.str()), {}, logs_.path()); });
    QVERIFY(window.frame().lastScanCompleted());
    QVERIFY2(told.told.last().startsWith(QStringLiteral("Scanning process completed with losses:\n- File ")),
             qPrintable(told.told.last()));
    QVERIFY(told.told.last().contains(QStringLiteral("is shorter than its allocation maps")));
    bool summary = false;
    for (int i = 0; i < window.output()->count(); ++i) {
      const QString line = window.output()->item(i)->text();
      // Every line in the output list is checked, so a "No damage found." line anywhere would fail
      // the test.
      QVERIFY2(line != QStringLiteral("No damage found."), "never said of a file that lost pages");
      summary = summary || line.startsWith(QStringLiteral("Damage: "));
    }
    QVERIFY(summary);
  }
};

GuiTestRegistration registration("RecoveryWindowTest", [] { return std::make_unique<RecoveryWindowTest>(); });

}  // namespace
}  // namespace pagewright::testing

#include "recovery_window_test.moc"
