// A file whose catalog pages are all gone, scanned in the window: its table
// comes back in the tree's "Salvaged" folder, its rows fill the grid, and a
// ticked salvaged table is exported like any other.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "gui/export_dialog.h"
#include "gui/main_window.h"
#include "gui/options_dialog.h"
#include "gui_test.h"
#include "support/builder/catalog_builder.h"

namespace pagewright::testing {
namespace {

using namespace build;

class SalvagedTablesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TempFile> file_;
  // Log folder for the scan, removed when the test object is destroyed.
  QTemporaryDir logs_;
  // Label of the salvaged table in the tree, also used as the exported CSV's file name; it is
  // built from the table's allocation unit id.
  std::string unitName_;

 private slots:
  void initTestCase() {
    CatalogBuilder b;
    TableDef t;
    t.name = "Visits";
    t.columns = {IntColumn("Id", false), NvarcharColumn("Guest", 30), DatetimeColumn("Arrived")};
    // Builds 1200 rows. Every fourth Guest is null, so 300 are null. For example, i = 5 gives
    // "guest F" and DatetimeValue(40000, 90000), and i = 4 gives a null guest.
    for (int i = 1; i <= 1200; ++i)
      t.rows.push_back({IntValue(i), i % 4 == 0 ? Null() : UnicodeValue(u"guest " + std::u16string(1, u'A' + i % 26)),
                        DatetimeValue(40000 + i / 10, (i % 50) * 18000)});
    b.AddTable(t);
    std::vector<uint8_t> bytes = b.Build().Build();
    // Every page of the system tables zeroed: the catalog is gone.
    for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
      // Reads the two bytes at offset 24 as a little-endian number.
      const int32_t object = bytes[at + 24] | bytes[at + 25] << 8;
      // A page is zeroed only when byte 1 equals 1, `object` is between 1 and 99, and bytes 26 and
      // 27 are both zero. Pages outside this range, including the table's own rows, are kept.
      if (bytes[at + 1] == 1 && object > 0 && object < 100 && bytes[at + 27] == 0 && bytes[at + 26] == 0)
        std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kPageSize), 0);
    }
    // The id is read from the builder before the catalog is wiped; the scan cannot learn the
    // table's name.
    unitName_ = "salvaged.unit_" + std::to_string(b.built().at("dbo.Visits").allocationUnitId);
    file_ = std::make_unique<TempFile>(bytes, "Visits.mdf");
  }

  void SalvagedFolderShowsAndExportsTheLostTable() {
    AppState state;
    RecordedMessages told;
    MainWindow window(state, told.Make());
    const QString path = QString::fromStdString(file_->str());
    window.OpenCommand([&](QDialog& dialog) {
      // The same path is given as the damaged file and as the backup.
      static_cast<OptionsDialog&>(dialog).SetPaths(path, path, logs_.path());
      dialog.accept();
      return dialog.result();
    });
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QVERIFY(window.frame().lastScanCompleted());
    const TreeItem folder = window.tree()->FindByLabel(QStringLiteral("Salvaged"));
    QVERIFY(folder != kNoTreeItem);
    // The folder found by its label is the same item the frame keeps as its salvaged node.
    QCOMPARE(folder, window.frame().salvagedItem());
    const TreeItem table = window.tree()->FindByLabel(QString::fromStdString(unitName_));
    QVERIFY(table != kNoTreeItem);
    QVERIFY(window.frame().SelectNode(table));
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    RecordsModel& grid = window.records()->model();
    QCOMPARE(grid.rowCount(), 1000);  // the first grid page
    QCOMPARE(grid.Cell(0, 0), std::string("1"));
    QVERIFY(window.frame().paging()->HasNext());
    QVERIFY(window.frame().PageNext());
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QCOMPARE(grid.rowCount(), 200);

    // Ticking column 0 of the table's item marks it for export.
    window.tree()->ItemOf(table)->setCheckState(0, Qt::Checked);
    QTemporaryDir out;
    window.ExportCommand([&](QDialog& dialog) {
      auto& d = static_cast<ExportDialog&>(dialog);
      // Format index 0 produces one .csv file per table, named after the tree label.
      d.formatList()->setCurrentIndex(0);
      d.outputField()->setText(out.path());
      d.accept();
      return d.result();
    });
    MainWindow::WaitUntil([&] { return !window.frame().WorkerRunning(); });
    QFile csv(QDir(out.path()).filePath(QString::fromStdString(unitName_) + QStringLiteral(".csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // With the catalog gone the column names are unknown, so the header uses numbered
    // placeholders.
    QVERIFY(lines.first().startsWith("column_1,column_2,column_3"));
    QCOMPARE(lines.size(), 1202);  // header, 1200 rows, the empty piece after the last line end
  }
};

GuiTestRegistration registration("SalvagedTablesTest", [] { return std::make_unique<SalvagedTablesTest>(); });

}  // namespace
}  // namespace pagewright::testing

#include "salvaged_tables_test.moc"
