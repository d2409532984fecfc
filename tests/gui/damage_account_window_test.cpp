// The window on a damaged copy of a real file (one page of dbo.Orders
// zeroed, one page of dbo.Customers failing its checksum): the tree gives
// each table's recoverable / expected rows and marks the table that loses
// rows, the Recovery report is check's own text, the completion message
// names the damaged tables, and the grid ends with each row's provenance.
#include <QSettings>
#include <QTest>

#include "gui/main_window.h"
#include "gui/options_dialog.h"
#include "gui_test.h"
#include "pagestore/bytes.h"
#include "pagestore/collation_table.h"
#include "support/builder/database_builder.h"
#include "support/cli_runner.h"
#include "support/corpus.h"

namespace pagewright::testing {
namespace {

constexpr size_t kPage = 8192;

class DamageAccountWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<build::TempFile> file_;

  std::vector<int> Column(RecordsModel& grid, const std::string& heading) {
    std::vector<int> found;
    for (int c = 0; c < grid.columnCount(); ++c)
      if (grid.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == QString::fromStdString(heading))
        found.push_back(c);
    return found;
  }

  void ShowTable(MainWindow& window, const char* label) {
    const TreeItem table = window.tree()->FindByLabel(QString::fromLatin1(label));
    QVERIFY(table != kNoTreeItem);
    QVERIFY(window.frame().SelectNode(table));
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
  }

 private slots:
  void initTestCase() {
    std::vector<uint8_t> bytes;
    for (const auto& f : CorpusFiles())
      if (f.file == "655_sampledbs_northwnd.mdf") bytes = build::ReadFileBytes(f.path);
    if (bytes.empty()) QSKIP("the corpus (655_sampledbs_northwnd.mdf) is not there");
    // (1:324) holds 42 rows of dbo.Orders; (1:195) 32 rows of dbo.Customers,
    // whose free space gets one changed byte: its checksum fails, its
    // records still parse.
    std::fill(bytes.begin() + 324 * kPage, bytes.begin() + 325 * kPage, 0);
    uint8_t* customers = bytes.data() + 195 * kPage;
    const uint16_t freeData = U16At(ByteSpan(customers, kPage), 30), freeCount = U16At(ByteSpan(customers, kPage), 28);
    QVERIFY(freeCount > 8);
    customers[freeData + freeCount / 2] ^= 0x5A;
    file_ = std::make_unique<build::TempFile>(bytes, "Damaged.mdf");
  }

  void TheTreeTheReportAndTheGridTellTheDamage() {
    QSettings().setValue(QStringLiteral("ProvenanceColumns"), true);
    AppState state;
    state.collations = LoadCollationTable(ExecutableFolder());
    RecordedMessages told;
    MainWindow window(state, told.Make());
    QVERIFY(window.OpenFile(QString::fromStdString(file_->str())));
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QVERIFY(window.frame().lastScanCompleted());

    ObjectTreeView& tree = *window.tree();
    const TreeItem orders = tree.FindByLabel(QStringLiteral("dbo.Orders"));
    QCOMPARE(tree.Note(orders), QStringLiteral("788 / 830 rows"));
    QVERIFY(tree.MarkedLosingRows(orders));
    const TreeItem customers = tree.FindByLabel(QStringLiteral("dbo.Customers"));
    QCOMPARE(tree.Note(customers), QStringLiteral("91 rows"));
    QVERIFY(!tree.MarkedLosingRows(customers));
    int noted = 0;
    for (TreeItem t = tree.FirstChild(window.frame().userTablesItem()); t != kNoTreeItem; t = tree.NextSibling(t))
      noted += tree.Note(t).isEmpty() ? 0 : 1;
    QCOMPARE(noted, 13);

    // The same text check prints.
    const CommandRun check = RunPagewright("check " + ShellQuote(file_->str()));
    QCOMPARE(check.exitCode, 2);
    QCOMPARE(window.report()->toPlainText().toStdString(), check.out);

    const QString done = told.told.last();
    QVERIFY2(done.startsWith(QStringLiteral("Scanning process completed with losses:\n")), qPrintable(done));
    QVERIFY(done.contains(QStringLiteral("\n- dbo.Orders: 830 expected, 788 recoverable (1 page zeroed: (1:324))")));
    QVERIFY(done.contains(QStringLiteral("\n- dbo.Customers: 91 expected, 91 recoverable (1 page fails its checks: (1:195))")));
    for (int i = 0; i < window.output()->count(); ++i)
      QVERIFY(window.output()->item(i)->text() != QStringLiteral("No damage found."));

    ShowTable(window, "dbo.Customers");
    RecordsModel& grid = window.records()->model();
    QCOMPARE(grid.rowCount(), 91);
    const int last = grid.columnCount() - 1;
    QCOMPARE(Column(grid, "__page"), std::vector<int>{last - 2});
    QCOMPARE(Column(grid, "__slot"), std::vector<int>{last - 1});
    QCOMPARE(Column(grid, "__damage"), std::vector<int>{last});
    int marked = 0;
    for (int row = 0; row < grid.rowCount(); ++row) {
      const bool onDamagedPage = grid.Cell(row, last - 2) == "1:195";
      QCOMPARE(grid.Cell(row, last) == "checksum", onDamagedPage);
      marked += onDamagedPage ? 1 : 0;
    }
    QCOMPARE(marked, 32);

    // Off, the grid holds the table's own columns only.
    const int withProvenance = grid.columnCount();
    window.SetProvenanceColumns(false);
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QCOMPARE(grid.columnCount(), withProvenance - 3);
    QVERIFY(Column(grid, "__page").empty());
    QCOMPARE(grid.rowCount(), 91);
    window.SetProvenanceColumns(true);
  }
};

GuiTestRegistration registration("DamageAccountWindowTest", [] { return std::make_unique<DamageAccountWindowTest>(); });

}  // namespace
}  // namespace pagewright::testing

#include "damage_account_window_test.moc"
