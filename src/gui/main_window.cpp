/*
 * Builds the desktop window's widgets and turns menu, toolbar and pane events into calls on a
 * MainFrame, which does the scanning, paging, exporting and snapshot work. The frame reaches the
 * widgets only through a WindowPort made from pointers to the tree, output list, records panel,
 * caption and progress bar, plus the message sink. Most commands first check state_.running and
 * refuse while a worker runs, and a 100 ms timer keeps Stop enabled only during that time.
 * QSettings keeps the window layout, recent files and chosen look, and may hold addresses for
 * help, the status link and the product page.
 */
#include "gui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QEventLoop>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/export_dialog.h"
#include "gui/options_dialog.h"

namespace pagewright {
namespace {
QString Text(const char* s) { return QString::fromUtf8(s); }
}  // namespace

MainWindow::MainWindow(AppState& state, std::optional<Messages> messages, QWidget* parent)
    : QMainWindow(parent), state_(state), messages_(messages ? *messages : Messages::Boxes(this)) {
  setWindowTitle(QString::fromLatin1(kProductName));
  resize(1200, 800);

  // Caption bar and records panel.
  auto* central = new QWidget(this);
  caption_ = new QLabel(central);
  QFont captionFont = caption_->font();
  captionFont.setBold(true);
  caption_->setFont(captionFont);
  caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QProgressBar(central);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(320);
  progress_->hide();
  auto* captionRow = new QHBoxLayout;
  captionRow->setContentsMargins(8, 4, 8, 4);
  captionRow->addWidget(caption_, 1);
  captionRow->addWidget(progress_);
  records_ = new RecordsPanel(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(captionRow);
  layout->addWidget(records_, 1);
  setCentralWidget(central);

  // The two panes.
  tree_ = new ObjectTreeView;
  auto* treeDock = new QDockWidget(tr("MS SQL Database Objects"), this);
  // saveState and restoreState match docks by object name, so renaming this name or OutputPane
  // drops the saved layout for that pane.
  treeDock->setObjectName(QStringLiteral("ObjectsPane"));
  treeDock->setWidget(tree_);
  treeDock->setMinimumWidth(200);
  addDockWidget(Qt::LeftDockWidgetArea, treeDock);
  output_ = new QListWidget;
  output_->setSelectionMode(QAbstractItemView::SingleSelection);
  output_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* outputDock = new QDockWidget(tr("Output"), this);
  outputDock->setObjectName(QStringLiteral("OutputPane"));
  outputDock->setWidget(output_);
  outputDock->setMinimumHeight(100);
  addDockWidget(Qt::BottomDockWidgetArea, outputDock);
  // These sizes only apply until restoreState below replaces them with the saved layout, if there
  // is one.
  resizeDocks({treeDock}, {280}, Qt::Horizontal);
  resizeDocks({outputDock}, {160}, Qt::Vertical);

  statusBar()->addWidget(new QLabel(QString::fromLatin1(kProductName)));
  QSettings settings;
  const QString link = settings.value(QStringLiteral("StatusLinkAddress")).toString();
  if (!link.isEmpty()) {
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(link.toHtmlEscaped()));
    label->setOpenExternalLinks(true);
    statusBar()->addPermanentWidget(label);
  }

  // port_ must exist before frame_, because the frame is given a reference to it.
  port_ = std::make_unique<WindowPort>(WindowParts{tree_, output_, records_, caption_, progress_}, messages_);
  frame_ = std::make_unique<MainFrame>(state_, *port_, &MainWindow::WaitUntil);

  connect(tree_, &ObjectTreeView::labelClicked, this, [this](TreeItem item) { frame_->SelectNode(item); });
  connect(records_, &RecordsPanel::previousClicked, this, [this] { frame_->PagePrevious(); });
  connect(records_, &RecordsPanel::nextClicked, this, [this] { frame_->PageNext(); });
  connect(records_, &RecordsPanel::cellActivated, this, [this](int row, int column) { OpenCellViewer(row, column); });

  // Commands are built before restoreState, so the toolbar already exists with its object name and
  // its saved position can be restored.
  BuildCommands();
  restoreGeometry(settings.value(QStringLiteral("Window/Geometry")).toByteArray());
  restoreState(settings.value(QStringLiteral("Window/State")).toByteArray());
  connect(&commandTimer_, &QTimer::timeout, this, &MainWindow::UpdateCommands);
  commandTimer_.start(100);
  UpdateCommands();
}

MainWindow::~MainWindow() {
  commandTimer_.stop();
  // Resetting here destroys the frame while port_ and the widgets it points to still exist.
  frame_.reset();  // asks a running worker to stop and waits for it
}

// Returns at once if the condition already holds. Otherwise it polls every 5 ms in a nested event
// loop that skips user input, so timers and repaints go on but clicks and keys are not handled
// until the condition holds.
void MainWindow::WaitUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::BuildCommands() {
  // Each action is also added to actions_ so that action(label) can find it later by its text.
  auto make = [this](const QString& label, const QString& tip, auto slot) {
    auto* a = new QAction(label, this);
    a->setToolTip(tip);
    a->setStatusTip(tip);
    connect(a, &QAction::triggered, this, slot);
    actions_ << a;
    return a;
  };
  QAction* open = make(tr("Open"), tr("Open Database file"), [this] { OpenCommand(); });
  open->setShortcut(QKeySequence::Open);
  stop_ = make(tr("Stop"), tr("Stop running process"), [this] { StopCommand(); });
  QAction* load = make(tr("Load"), tr("Load Snapshot"), [this] { LoadSnapshotCommand(); });
  QAction* save = make(tr("Save"), tr("Save Snapshot"), [this] { SaveSnapshotCommand(); });
  QAction* exportAll = make(tr("Export..."), tr("Export the ticked tables (all when none is ticked)"),
                            [this] { ExportCommand(); });
  QAction* help = make(tr("Help"), tr("Help for Korvane Pagewright"), [this] { HelpCommand(); });
  QAction* about = make(tr("About"), tr("About Korvane Pagewright"), [this] { AboutCommand(); });
  QAction* exit = make(tr("Exit"), tr("Close the application"), [this] { close(); });
  exit->setShortcut(QKeySequence::Quit);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(open);
  recent_ = file->addMenu(tr("Recent"));
  RebuildRecentMenu();
  file->addAction(stop_);
  file->addSeparator();
  file->addAction(exportAll);
  file->addSeparator();
  file->addAction(exit);
  QMenu* snapshot = menuBar()->addMenu(tr("Recovery &SnapShot"));
  snapshot->addAction(load);
  snapshot->addAction(save);
  QMenu* view = menuBar()->addMenu(tr("&View"));
  // This finds the two docks built in the constructor, so BuildCommands must run after they are
  // created.
  for (QDockWidget* dock : findChildren<QDockWidget*>()) view->addAction(dock->toggleViewAction());
  BuildLookMenu(view->addMenu(tr("Application Look")));
  QMenu* aboutMenu = menuBar()->addMenu(tr("&About"));
  aboutMenu->addAction(help);
  aboutMenu->addAction(about);

  QToolBar* bar = addToolBar(tr("Pagewright"));
  bar->setObjectName(QStringLiteral("PagewrightBar"));
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addAction(open);
  bar->addAction(stop_);
  bar->addSeparator();
  bar->addAction(load);
  bar->addAction(save);
  bar->addSeparator();
  bar->addAction(exportAll);
  bar->addSeparator();
  bar->addAction(help);
  bar->addAction(about);
}

// Adds one checkable action per available style, made exclusive by the group. The current style is
// matched case-insensitively because a style's name may differ in case from its factory key. The
// choice is stored under ApplicationLook, which main applies at the next start.
void MainWindow::BuildLookMenu(QMenu* menu) {
  auto* group = new QActionGroup(menu);
  const QString current = QApplication::style()->name();
  for (const QString& key : QStyleFactory::keys()) {
    QAction* a = menu->addAction(key);
    a->setCheckable(true);
    a->setChecked(key.compare(current, Qt::CaseInsensitive) == 0);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [key] {
      QApplication::setStyle(key);
      QSettings().setValue(QStringLiteral("ApplicationLook"), key);
    });
  }
}

// Compares against the displayed text, which is translated where tr applies. It returns null when
// no action matches.
QAction* MainWindow::action(const QString& label) const {
  for (QAction* a : actions_)
    if (a->text() == label) return a;
  return nullptr;
}

// The timer polls this because running is an atomic changed from the worker side, and nothing here
// signals when it changes.
void MainWindow::UpdateCommands() { stop_->setEnabled(state_.running.load() != 0); }

// Returns true after telling the user, and the caller then returns at once. It returns false when
// no worker runs.
bool MainWindow::SayBusy(const char* text) {
  if (state_.running.load() == 0) return false;
  messages_.inform(Text(text), MessageIcon::kInformation);
  return true;
}

void MainWindow::OpenCommand(const std::function<int(QDialog&)>& run) {
  if (SayBusy(shell_text::kPleaseWait)) return;
  frame_->WaitForWorker();  // a stopped worker may still read the options
  OptionsDialog dialog(state_, messages_, this);
  // A caller may pass run to drive the dialog itself. Without it, the dialog runs modally.
  const int result = run ? run(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return;
  // Only a file that opened is added to the recent list.
  if (frame_->Open()) RememberRecent(QString::fromStdString(state_.mdfPath));
}

// Builds options from the current settings, with the chosen file as both the database and its
// backup. Recovery mode 2 means advanced. It returns false when the worker is busy, the options
// are refused or opening fails.
bool MainWindow::OpenFile(const QString& path) {
  if (SayBusy(shell_text::kPleaseWait)) return false;
  frame_->WaitForWorker();
  RecoveryOptions o;
  o.mdfPath = QDir::fromNativeSeparators(path).toStdString();
  o.backupMdfPath = o.mdfPath;
  o.advanced = state_.recoveryMode == 2;
  o.showDeleted = state_.showDeleted;
  o.showAdvancedDeleted = state_.showAdvancedDeleted;
  o.collationAutoDetect = state_.collationAutoDetect;
  o.manualCollationKey = state_.manualCollationKey;
  o.logFolder = state_.logFolder;
  // With no log folder set, logs go to the Desktop, which is created first in case it does not
  // exist.
  if (o.logFolder.empty()) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    o.logFolder = desktop.toStdString();
  }
  const std::string refusal = ApplyRecoveryOptions(state_, o);
  // ApplyRecoveryOptions returns a non-empty text when it refuses the options. That text is shown,
  // and nothing is opened.
  if (!refusal.empty()) {
    messages_.inform(QString::fromStdString(refusal), MessageIcon::kInformation);
    return false;
  }
  if (!frame_->Open()) return false;
  RememberRecent(QString::fromStdString(o.mdfPath));
  return true;
}

QStringList MainWindow::RecentFiles() const {
  return QSettings().value(QStringLiteral("RecentFiles")).toStringList();
}

void MainWindow::RememberRecent(const QString& path) {
  constexpr int kRecentFiles = 8;
  // The path is made absolute so that one file reached by different relative paths is listed once.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList files = RecentFiles();
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > kRecentFiles) files.removeLast();
  QSettings().setValue(QStringLiteral("RecentFiles"), files);
  RebuildRecentMenu();
}

void MainWindow::RebuildRecentMenu() {
  recent_->clear();
  const QStringList files = RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString file = files[i];
    // The leading "&" makes the number 1 to 8 the menu accelerator. The path is captured by value
    // for the action's handler.
    QAction* a = recent_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
    connect(a, &QAction::triggered, this, [this, file] { OpenFile(file); });
  }
  recent_->setEnabled(!files.isEmpty());
}

void MainWindow::StopCommand() {
  frame_->Stop();
  UpdateCommands();
}

void MainWindow::LoadSnapshotCommand(const QString& given) {
  if (SayBusy(shell_text::kPleaseWait)) return;
  const QString path =
      given.isEmpty() ? QFileDialog::getOpenFileName(this, tr("Load Snapshot"), {}, tr("All Files (*)")) : given;
  // An empty path, which is what a cancelled dialog returns, does nothing.
  if (!path.isEmpty()) frame_->LoadSnapshot(path.toStdString());
}

void MainWindow::SaveSnapshotCommand(const QString& given) {
  if (SayBusy(shell_text::kPleaseWait)) return;
  const QString path = given.isEmpty() ? QFileDialog::getSaveFileName(this, tr("Save Snapshot")) : given;
  if (!path.isEmpty()) frame_->SaveSnapshot(path.toStdString());
}

void MainWindow::ExportCommand(const std::function<int(QDialog&)>& run) {
  if (SayBusy(shell_text::kPleaseWait)) return;
  const std::vector<TreeItem> checked = tree_->CheckedItems();
  int tables = 0;
  // Only ticked items directly under the user tables node are counted for the dialog's wording.
  // Every ticked item is still passed to Export.
  for (TreeItem item : checked) {
    const TreeItem parent = tree_->Parent(item);
    if (parent != kNoTreeItem && parent == frame_->userTablesItem()) ++tables;
  }
  // With no ticked table, the dialog says every user table is exported.
  ExportDialog dialog(tables == 0 ? tr("every user table (none is ticked)") : tr("%1 ticked tables").arg(tables),
                      messages_, this);
  const int result = run ? run(dialog) : dialog.exec();
  if (result == QDialog::Accepted) frame_->Export(dialog.Settings(), checked);
}

void MainWindow::HelpCommand() {
  if (SayBusy(window_text::kStopFirst)) return;
  const QString address = QSettings().value(QStringLiteral("HelpAddress")).toString();
  if (!address.isEmpty() && QDesktopServices::openUrl(QUrl(address))) return;
  messages_.inform(tr("Open: choose the damaged database file (and, if you have one, an older copy of it as "
                      "the backup), then scan.\nClick a table to see its rows, 1000 at a time; double-click a cell "
                      "to see its whole value.\nFile > Export... writes the ticked tables (all when none is "
                      "ticked) as CSV, T-SQL, SQLite or JSON Lines."),
                   MessageIcon::kInformation);
}

void MainWindow::AboutCommand() {
  if (SayBusy(window_text::kStopFirst)) return;
  messages_.inform(tr("Korvane Pagewright %1\nReads damaged Microsoft SQL Server data files without a server.")
                       .arg(QCoreApplication::applicationVersion()),
                   MessageIcon::kInformation);
}

ValueViewer* MainWindow::OpenCellViewer(int row, int column) {
  std::optional<GridCell> cell = frame_->ReadGridCell(row, column);
  // Returns null, and opens nothing, when the frame gives no cell for this position.
  if (!cell) return nullptr;
  auto* viewer = new ValueViewer(std::move(*cell), frame_->DatabaseFiles(), this);
  // The viewer deletes itself when closed. As a child of the window, it also goes when the window
  // is destroyed.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  return viewer;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // When the frame refuses to close, the event is ignored and the window stays open.
  if (!frame_->RequestClose()) {
    event->ignore();
    return;
  }
  QSettings settings;
  // The layout is saved only on an accepted close, so the next start restores this geometry and
  // dock arrangement.
  settings.setValue(QStringLiteral("Window/Geometry"), saveGeometry());
  settings.setValue(QStringLiteral("Window/State"), saveState());
  const QString page = settings.value(QStringLiteral("ProductPageAddress")).toString();
  if (!page.isEmpty()) QDesktopServices::openUrl(QUrl(page));
  event->accept();
}

}  // namespace pagewright
