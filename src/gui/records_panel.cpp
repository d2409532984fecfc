/*
 * Keeps a table's rows in RecordsModel and shows them through a QTableView on the grid page, or
 * shows plain text on the other page of a stacked widget. Every insert, remove and reset in the
 * model keeps rows_ and deleted_ the same length, with one flag per row. RecordsPanel forwards the
 * paging buttons and grid double-clicks as signals and leaves the paging state to its caller;
 * ShowGrid disables both buttons. An event filter catches Copy in the grid and replaces it with
 * tab-separated text of the selected cells.
 */
#include "gui/records_panel.h"

#include <QColor>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace pagewright {

int RecordsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Deleted rows get a tinted background in every column; roles other than display and tooltip
  // return nothing.
  if (role == Qt::BackgroundRole) return IsDeleted(index.row()) ? QVariant(QColor(255, 228, 225)) : QVariant();
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const std::string& cell = Cell(index.row(), index.column());
  // A long value is shown cut in the cell; the viewer shows it whole.
  if (role == Qt::DisplayRole && cell.size() > 4096) return QString::fromUtf8(cell.data(), 4096) + QStringLiteral("…");
  // Example: a 5000-byte value shows its first 4096 bytes plus an ellipsis and has no tooltip,
  // since tooltips stop above 1024 bytes; an 800-byte value shows in full in both places.
  if (role == Qt::ToolTipRole && cell.size() > 1024) return {};
  return QString::fromStdString(cell);
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row numbers are 1-based: row index 5 shows 6, or a cross and 6 once it is marked deleted.
  if (orientation == Qt::Vertical)
    return IsDeleted(section) ? QStringLiteral("\u2715 %1").arg(section + 1) : QVariant(section + 1);
  return section >= 0 && section < static_cast<int>(headings_.size()) ? QString::fromStdString(headings_[section])
                                                                        : QVariant();
}

// Changing the columns discards every row and deleted flag, since old cells would not line up with
// the new headings.
void RecordsModel::SetColumns(const std::vector<std::string>& headings) {
  beginResetModel();
  rows_.clear();
  deleted_.clear();
  headings_ = headings;
  endResetModel();
}

void RecordsModel::InsertRow(int row, const std::vector<std::string>& cells) {
  // Example: with 10 rows, row 50 becomes 10 (an append) and row -3 becomes 0; the new row starts
  // out not deleted.
  row = std::clamp(row, 0, static_cast<int>(rows_.size()));
  beginInsertRows({}, row, row);
  rows_.insert(rows_.begin() + row, cells);
  deleted_.insert(deleted_.begin() + row, false);
  endInsertRows();
}

void RecordsModel::RemoveRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  deleted_.erase(deleted_.begin() + row);
  endRemoveRows();
}

void RecordsModel::MarkDeleted(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  deleted_[static_cast<size_t>(row)] = true;
  // Only the background role and that row's header are announced, so views repaint the tint and
  // the cross without rereading the text.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::BackgroundRole});
  emit headerDataChanged(Qt::Vertical, row, row);
}

bool RecordsModel::IsDeleted(int row) const {
  return row >= 0 && static_cast<size_t>(row) < deleted_.size() && deleted_[static_cast<size_t>(row)];
}

// Unlike Clear, this keeps the headings.
void RecordsModel::RemoveAllRows() {
  beginResetModel();
  rows_.clear();
  deleted_.clear();
  endResetModel();
}

void RecordsModel::Clear() {
  beginResetModel();
  rows_.clear();
  deleted_.clear();
  headings_.clear();
  endResetModel();
}

const std::string& RecordsModel::Cell(int row, int column) const {
  static const std::string kNone;
  // Out-of-range cells, and cells past the end of a row shorter than the headings, read as one
  // shared empty string. A reference to a real cell is valid only until rows_ changes.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return kNone;
  const auto& cells = rows_[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : kNone;
}

RecordsPanel::RecordsPanel(QWidget* parent) : QWidget(parent) {
  QFont regular(QStringLiteral("Arial"));
  regular.setPixelSize(16);
  QFont bold = regular;
  bold.setBold(true);

  stack_ = new QStackedWidget(this);
  gridPage_ = new QWidget(stack_);
  grid_ = new QTableView(gridPage_);
  grid_->setModel(&model_);
  grid_->setShowGrid(true);
  grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setWordWrap(false);
  grid_->horizontalHeader()->setFont(bold);
  grid_->horizontalHeader()->setDefaultSectionSize(200);
  grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Row height follows the grid's font plus 6 pixels of padding.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  // The filter lets eventFilter intercept Copy key presses meant for the grid.
  grid_->installEventFilter(this);
  connect(grid_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { emit cellActivated(index.row(), index.column()); });

  pageLabel_ = new QLabel(gridPage_);
  pageLabel_->setFont(regular);
  pageLabel_->setMinimumWidth(490);
  previous_ = new QPushButton(tr("Previous Records"), gridPage_);
  next_ = new QPushButton(tr("Next Records"), gridPage_);
  previous_->setFont(regular);
  next_->setFont(regular);
  connect(previous_, &QPushButton::clicked, this, &RecordsPanel::previousClicked);
  connect(next_, &QPushButton::clicked, this, &RecordsPanel::nextClicked);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(10, 4, 10, 4);
  bar->addWidget(pageLabel_);
  bar->addStretch(1);
  bar->addWidget(previous_);
  bar->addWidget(next_);
  auto* gridLayout = new QVBoxLayout(gridPage_);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  gridLayout->addWidget(grid_, 1);
  gridLayout->addLayout(bar);

  text_ = new QPlainTextEdit(stack_);
  text_->setReadOnly(true);
  text_->setFont(regular);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);

  stack_->addWidget(gridPage_);
  stack_->addWidget(text_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  // The panel starts on the text page.
  ShowText();
}

void RecordsPanel::ShowGrid() {
  stack_->setCurrentWidget(gridPage_);
  // Showing the grid disables both paging buttons, so callers must enable them afterwards through
  // EnablePaging.
  EnablePaging(false, false);
}

void RecordsPanel::ShowText() { stack_->setCurrentWidget(text_); }

void RecordsPanel::SetText(const QString& text) {
  text_->clear();
  text_->setPlainText(text);
}

void RecordsPanel::SetColumns(const std::vector<std::string>& headings) {
  model_.SetColumns(headings);
  // New columns always start 200 pixels wide, whatever widths were set by hand before.
  for (int c = 0; c < static_cast<int>(headings.size()); ++c) grid_->setColumnWidth(c, 200);
}

void RecordsPanel::ClearGrid() {
  model_.Clear();
  // Empties the grid, its headings and the text box, but the page label keeps its text.
  text_->clear();
}

void RecordsPanel::EnablePaging(bool previous, bool next) {
  previous_->setEnabled(previous);
  next_->setEnabled(next);
}

QString RecordsPanel::SelectedCellsText() const {
  std::map<int, std::map<int, QString>> cells;
  // std::map orders the cells by row and then by column, whatever order they were selected in.
  // Each line holds only that row's selected cells: for cells (2,1), (0,3) and (0,0), the result
  // is row 0's two values joined by a tab, a newline, then row 2's single value. An empty
  // selection gives an empty string.
  for (const QModelIndex& index : grid_->selectionModel()->selectedIndexes())
    cells[index.row()][index.column()] = QString::fromStdString(model_.Cell(index.row(), index.column()));
  QStringList lines;
  for (const auto& [row, columns] : cells) {
    QStringList fields;
    for (const auto& [column, text] : columns) fields << text;
    lines << fields.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

bool RecordsPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(SelectedCellsText());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pagewright
