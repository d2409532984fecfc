#include "gui/screen_tour.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QDockWidget>
#include <QFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTableView>
#include <QPainter>
#include <QTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include "gui/options_dialog.h"
#include "pagestore/bytes.h"
#include "pagestore/page_id.h"

namespace pagewright {
namespace {

// The main window with `over` (a dialog) drawn where it stands on screen.
void Settle(int milliseconds);

QImage Shot(QWidget& window, QWidget* over) {
  Settle(150);  // the command states follow the worker's end within 100 ms
  QImage image = window.grab().toImage();
  if (over != nullptr) {
    QPainter painter(&image);
    const QPoint at = window.mapFromGlobal(over->mapToGlobal(QPoint(0, 0)));
    const QPoint place = over->isWindow() ? (window.rect().center() - over->rect().center()) : at;
    // A window of its own gets a title strip (the screen may have no window
    // manager to draw one).
    constexpr int kTitle = 26;
    const QRect title(place.x(), place.y() - kTitle, over->width(), kTitle);
    painter.fillRect(title, QColor(0x3b, 0x5b, 0x8c));
    painter.setPen(Qt::white);
    painter.drawText(title.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, over->windowTitle());
    painter.setPen(QColor(0x3b, 0x5b, 0x8c));
    painter.drawRect(QRect(place, over->size()).adjusted(-1, -1, 0, 0));
    painter.drawPixmap(place, over->grab());
  }
  return image;
}

void Settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

constexpr qint64 kPageBytes = 8192;

// Whether `page` of `bytes` changed, so that its checksum fails while its
// records still parse: one byte in the middle of its free space (between
// the records and the slot array) flipped.
bool SpoilFreeSpace(QByteArray& bytes, qint64 page) {
  const qint64 at = page * kPageBytes;
  if (page <= 0 || at + kPageBytes > bytes.size()) return false;
  const ByteSpan header(reinterpret_cast<const uint8_t*>(bytes.constData() + at), kPageHeaderSize);
  const int freeCount = U16At(header, 28), freeData = U16At(header, 30);  // m_freeCnt, m_freeData
  if (freeCount < 8 || freeData + freeCount > kPageBytes) return false;
  bytes[at + freeData + freeCount / 2] = static_cast<char>(bytes[at + freeData + freeCount / 2] ^ 0x5A);
  return true;
}

}  // namespace

int RunScreenTour(MainWindow& window, const QString& database, const QString& folder, const TourStops& stops) {
  QDir().mkpath(folder);
  int failures = 0;
  auto save = [&](const QImage& image, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (image.isNull() || !image.save(path)) {
      ++failures;
      QTextStream(stderr) << "pagewright-gui: " << path << ": the screenshot could not be saved\n";
    }
  };
  MainFrame& frame = window.frame();
  auto waitForWorker = [&] { MainWindow::WaitUntil([&] { return !frame.WorkerRunning(); }); };
  auto select = [&](const QString& label) {
    const TreeItem item = window.tree()->FindByLabel(label);
    if (item == kNoTreeItem) {
      ++failures;
      QTextStream(stderr) << "pagewright-gui: no tree item " << label << "\n";
      return false;
    }
    window.tree()->Select(item);
    window.tree()->scrollToItem(window.tree()->ItemOf(item));
    if (frame.SelectNode(item)) waitForWorker();
    return true;
  };

  Settle(300);
  save(Shot(window, nullptr), "window-empty.png");

  QTemporaryDir logs;
  window.OpenCommand([&](QDialog& dialog) {
    auto& options = static_cast<OptionsDialog&>(dialog);
    options.SetPaths(database, {}, logs.path());  // no older copy: the damaged file alone
    options.show();
    Settle(300);
    save(Shot(window, &options), "options-dialog.png");
    options.accept();
    return options.result();
  });
  waitForWorker();
  // The scan ends with a message box; the tour's own messages answer it.
  if (!frame.lastScanCompleted()) {
    ++failures;
    QTextStream(stderr) << "pagewright-gui: the scan of " << database << " did not complete\n";
    return failures;
  }

  // Two pages of the table shown, as the damaged copy below loses one and
  // spoils the other: the middle row's page and the last row's.
  std::vector<qint64> tablePages;
  if (select(stops.table)) {
    save(Shot(window, nullptr), "table-grid.png");
    if (const RecordPaging* paging = frame.paging(); paging != nullptr && paging->rowOrigins().size() > 1) {
      const auto& origins = paging->rowOrigins();
      tablePages = {origins[origins.size() / 2].page.page, origins.back().page.page};
    }
  }

  // The first view the tree lists.
  const TreeItem views = window.tree()->FindByLabel(QStringLiteral("Views"));
  const TreeItem firstView = window.tree()->FirstChild(views);
  if (firstView != kNoTreeItem && select(window.tree()->Label(firstView))) {
    save(Shot(window, nullptr), "view-text.png");
  } else {
    ++failures;
  }

  auto view = [&](const QString& columnName, const char* shot) {
    int column = -1;
    RecordsModel& model = window.records()->model();
    for (int c = 0; c < model.columnCount(); ++c)
      if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == columnName) column = c;
    ValueViewer* viewer = column >= 0 ? window.OpenCellViewer(0, column) : nullptr;
    if (viewer == nullptr) {
      ++failures;
      QTextStream(stderr) << "pagewright-gui: no value to view in " << stops.valueTable << "." << columnName << "\n";
      return;
    }
    Settle(300);
    save(Shot(window, viewer), shot);
    viewer->close();
  };
  if (select(stops.valueTable)) {
    view(stops.valueColumn, "value-viewer.png");
    view(stops.imageColumn, "value-viewer-image.png");
  }

  // A damaged copy: one page of the table zeroed, another failing its
  // checksum. The tree marks the table, the Recovery report accounts for
  // it, and the grid's provenance columns mark the rows of the spoilt page.
  // The panes are made wide enough for the tables' names and the report's
  // account.
  QDockWidget* treePane = window.findChild<QDockWidget*>(QStringLiteral("ObjectsPane"));
  QDockWidget* reportPane = window.findChild<QDockWidget*>(QStringLiteral("RecoveryReportPane"));
  if (treePane != nullptr && reportPane != nullptr) {
    window.resizeDocks({treePane}, {400}, Qt::Horizontal);
    window.resizeDocks({reportPane}, {330}, Qt::Vertical);
  }
  QFile original(database);
  QByteArray damaged = original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
  const QString zeroed = QDir(logs.path()).filePath(QStringLiteral("one-page-zeroed.mdf"));
  QFile zeroedCopy(zeroed);
  if (tablePages.size() == 2 && tablePages[0] != tablePages[1] && (tablePages[0] + 1) * kPageBytes <= damaged.size() &&
      SpoilFreeSpace(damaged, tablePages[1]) && zeroedCopy.open(QIODevice::WriteOnly)) {
    damaged.replace(tablePages[0] * kPageBytes, kPageBytes, QByteArray(kPageBytes, '\0'));
    zeroedCopy.write(damaged);
    zeroedCopy.close();
    if (window.OpenFile(zeroed)) {
      waitForWorker();
      const TreeItem table = window.tree()->FindByLabel(stops.table);
      window.tree()->scrollToItem(window.tree()->ItemOf(table), QAbstractItemView::PositionAtCenter);
      // The report from its count of damaged pages on: the damaged objects
      // and the tables that lose rows.
      window.report()->moveCursor(QTextCursor::End);
      window.report()->find(QStringLiteral("Damaged pages:"), QTextDocument::FindBackward);
      save(Shot(window, nullptr), "damaged-tree-and-report.png");
      if (select(stops.table)) {
        RecordsModel& model = window.records()->model();
        QTableView* grid = window.records()->grid();
        int row = 0;  // the first row of the spoilt page
        const std::string spoilt = "1:" + std::to_string(tablePages[1]);
        while (row + 1 < model.rowCount() && model.Cell(row, model.columnCount() - 3) != spoilt) ++row;
        grid->scrollTo(model.index(std::max(row - 2, 0), model.columnCount() - 1), QAbstractItemView::PositionAtTop);
        grid->selectRow(row);
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        if (reportPane != nullptr) window.resizeDocks({reportPane}, {180}, Qt::Vertical);
        save(Shot(window, nullptr), "damaged-grid-provenance.png");
      }
    } else {
      ++failures;
    }
  } else {
    ++failures;
    QTextStream(stderr) << "pagewright-gui: " << zeroed << ": the damaged copy could not be made\n";
  }

  // A damaged copy: the database's first half, opened straight from its
  // path as `pagewright-gui FILE` does. The output pane says what was lost.
  QFile whole(database);
  const QString cut = QDir(logs.path()).filePath(QStringLiteral("cut-in-half.mdf"));
  QFile copy(cut);
  if (whole.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) {
    copy.write(whole.read(whole.size() / 2 / 8192 * 8192));
    copy.close();
    if (window.OpenFile(cut)) {
      waitForWorker();
      // Its user tables, nearly all marked.
      for (const char* group : {"Tables", "User Tables"})
        if (QTreeWidgetItem* item = window.tree()->ItemOf(window.tree()->FindByLabel(QString::fromLatin1(group))))
          item->setExpanded(true);
      save(Shot(window, nullptr), "damaged-file.png");
    } else {
      ++failures;
    }
  } else {
    ++failures;
    QTextStream(stderr) << "pagewright-gui: " << cut << ": the damaged copy could not be written\n";
  }
  frame.WaitForWorker();
  return failures;
}

}  // namespace pagewright
