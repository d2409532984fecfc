/*
 * Lets the shell address a two-column QTreeWidget by numeric TreeItem ids instead of item
 * pointers. Insert hands out increasing ids and stores each one both in the item, under kIdRole,
 * and in items_. Every other method maps an id back through ItemOf and does nothing, or returns an
 * empty value, when the id is unknown. RemoveAll drops all items but leaves nextId_ counting, so
 * ids are never reused and old ids simply stop resolving. mousePressEvent turns clicks on a label
 * or its note into labelClicked.
 */
#include "gui/object_tree_view.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>

namespace pagewright {
namespace {
// Custom data roles kept on column 0: the item's id, the 32-bit value from SetItemData, and the
// rows-lost flag from SetNote.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kLossRole = Qt::UserRole + 3;
}  // namespace

ObjectTreeView::ObjectTreeView(QWidget* parent) : QTreeWidget(parent) {
  // Column 0 stretches with the pane and column 1 shrinks to fit its notes; the header is hidden,
  // so there are no column titles.
  setColumnCount(2);
  header()->hide();
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

TreeItem ObjectTreeView::Insert(TreeItem parent, const QString& label) {
  auto* item = new QTreeWidgetItem(QStringList{label});
  const TreeItem id = nextId_++;
  item->setData(0, kIdRole, QVariant::fromValue<qlonglong>(id));
  item->setToolTip(0, label);  // long names are cut at the pane's edge
  // A ticked group ticks what it holds; a partly ticked one shows so.
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  item->setCheckState(0, Qt::Unchecked);
  // An id with no item makes a new, expanded top-level item. Children are inserted at index 0, so
  // they appear in reverse insertion order until SortChildren runs.
  if (QTreeWidgetItem* p = ItemOf(parent)) {
    p->insertChild(0, item);
  } else {
    addTopLevelItem(item);
    item->setExpanded(true);
  }
  items_[id] = item;
  return id;
}

QTreeWidgetItem* ObjectTreeView::ItemOf(TreeItem item) const {
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : it->second;
}

TreeItem ObjectTreeView::IdOf(const QTreeWidgetItem* item) const {
  return item == nullptr ? kNoTreeItem : item->data(0, kIdRole).toLongLong();
}

void ObjectTreeView::SetItemData(TreeItem item, int32_t data) {
  if (auto* i = ItemOf(item)) i->setData(0, kDataRole, data);
}

int32_t ObjectTreeView::ItemData(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i == nullptr ? 0 : i->data(0, kDataRole).toInt();
}

void ObjectTreeView::SetBold(TreeItem item, bool bold) {
  if (auto* i = ItemOf(item)) {
    QFont f = i->font(0);
    f.setBold(bold);
    i->setFont(0, f);
  }
}

void ObjectTreeView::SetNote(TreeItem item, const QString& note, bool losesRows) {
  QTreeWidgetItem* i = ItemOf(item);
  if (i == nullptr) return;
  i->setText(1, note);
  i->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  // The flag is stored in column 0's data even though the note is in column 1. With losesRows
  // false, only the text and the flag change; any colour or icon set by an earlier call stays.
  i->setData(0, kLossRole, losesRows);
  if (!losesRows) return;
  const QColor lost(0xB0, 0x1C, 0x1C);
  i->setForeground(0, lost);
  i->setForeground(1, lost);
  i->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
  i->setToolTip(1, tr("Rows recoverable / rows the catalog expects: this table loses rows (see the Recovery report)"));
}

QString ObjectTreeView::Note(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i == nullptr ? QString() : i->text(1);
}

bool ObjectTreeView::MarkedLosingRows(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i != nullptr && i->data(0, kLossRole).toBool();
}

void ObjectTreeView::SortChildren(TreeItem item) {
  if (auto* i = ItemOf(item)) i->sortChildren(0, Qt::AscendingOrder);
}

void ObjectTreeView::RemoveAll() {
  clear();
  items_.clear();
}

QString ObjectTreeView::Label(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i == nullptr ? QString() : i->text(0);
}

TreeItem ObjectTreeView::Parent(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i == nullptr ? kNoTreeItem : IdOf(i->parent());
}

TreeItem ObjectTreeView::FirstChild(TreeItem item) const {
  const auto* i = ItemOf(item);
  return i == nullptr || i->childCount() == 0 ? kNoTreeItem : IdOf(i->child(0));
}

TreeItem ObjectTreeView::NextSibling(TreeItem item) const {
  const auto* i = ItemOf(item);
  if (i == nullptr) return kNoTreeItem;
  // The sibling comes from the parent's child list, or for a top-level item from the widget's own
  // list; the last item yields kNoTreeItem.
  if (const QTreeWidgetItem* p = i->parent()) {
    const int at = p->indexOfChild(const_cast<QTreeWidgetItem*>(i));
    return at + 1 < p->childCount() ? IdOf(p->child(at + 1)) : kNoTreeItem;
  }
  const int at = indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(i));
  return at + 1 < topLevelItemCount() ? IdOf(topLevelItem(at + 1)) : kNoTreeItem;
}

TreeItem ObjectTreeView::Selected() const { return IdOf(currentItem()); }

void ObjectTreeView::Select(TreeItem item) {
  if (auto* i = ItemOf(item)) setCurrentItem(i);
}

TreeItem ObjectTreeView::FindByLabel(const QString& label) const {
  // Walks every item in pre-order, collapsed ones included, so the first match is the topmost one
  // in display order.
  for (QTreeWidgetItemIterator it(const_cast<ObjectTreeView*>(this)); *it; ++it)
    if ((*it)->text(0) == label) return IdOf(*it);
  return kNoTreeItem;
}

std::vector<TreeItem> ObjectTreeView::CheckedItems() const {
  std::vector<TreeItem> out;
  // Only fully ticked items count, not partly ticked groups, and the order follows the hash map
  // rather than the tree.
  for (const auto& [id, item] : items_)
    if (item->checkState(0) == Qt::Checked) out.push_back(id);
  return out;
}

void ObjectTreeView::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  bool onLabel = false;
  if (item != nullptr && event->button() == Qt::LeftButton) {
    // The label is the item's cell right of its check box.
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // Asks the style where the check box sits inside the column 0 cell. Clicks inside the cell but
    // outside that box count as label clicks, and so does any click in column 1.
    const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    onLabel = (option.rect.contains(event->position().toPoint()) && !check.contains(event->position().toPoint())) ||
              columnAt(event->position().toPoint().x()) == 1;  // the note beside the label
  }
  // The base handler runs first, so this press's selection and check changes are already applied
  // when labelClicked is emitted.
  QTreeWidget::mousePressEvent(event);
  if (onLabel) emit labelClicked(IdOf(item));
}

}  // namespace pagewright
