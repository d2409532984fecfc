/*
 * Carries a worker's UiPort calls onto the thread that owns the window's widgets. Setters go
 * through Post, which runs the call at once on that thread or else queues a lambda holding its own
 * copies of the arguments. Getters and message boxes go through Wait, which blocks the caller
 * until the window thread returns the answer. Progress keeps its range in lower_ and upper_, which
 * are written and read only on the window thread, and scales positions onto a fixed bar range.
 * Messages::Boxes supplies modal boxes for the inform and ask hooks that ShowMessage and AskYesNo
 * call.
 */
#include "gui/window_port.h"

#include <QMessageBox>

namespace pagewright {
namespace {
// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning: return QMessageBox::Warning;
    case MessageIcon::kError: return QMessageBox::Critical;
    case MessageIcon::kQuestion: return QMessageBox::Question;
    // Information, and any value the switch does not list, fall through to the Information icon
    // below.
    case MessageIcon::kInformation: break;
  }
  return QMessageBox::Information;
}

// The progress bar counts in steps of a fixed range, whatever the range
// of the work (page numbers of a file pass what the bar can hold).
constexpr int kProgressSteps = 10000;
}  // namespace

Messages Messages::Boxes(QWidget* owner) {
  Messages m;
  m.inform = [owner](const QString& text, MessageIcon icon) {
    // exec runs the box modally, so the lambda returns only after the user closes it.
    QMessageBox box(BoxIcon(icon), QString::fromLatin1(kProductName), text, QMessageBox::Ok, owner);
    box.exec();
  };
  m.ask = [owner](const QString& text, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromLatin1(kProductName), text, QMessageBox::Yes | QMessageBox::No, owner);
    // Only a Yes answer gives true; any other way of closing the box gives false.
    return box.exec() == QMessageBox::Yes;
  };
  return m;
}

WindowPort::WindowPort(WindowParts parts, Messages messages, QObject* parent)
    : QObject(parent), parts_(parts), messages_(std::move(messages)) {
  // The bar's range is set once here; SetProgressNow maps every position of the work onto these
  // steps.
  parts_.progress->setRange(0, kProgressSteps);
}

void WindowPort::Post(std::function<void()> call) {
  if (OnWindowThread()) {
    call();
    return;
  }
  // The functor is moved into a queued event for this object's thread, so the captured copies stay
  // alive until the event runs.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void WindowPort::InsertPaneLine(int index, const std::string& text) {
  // The text becomes a QString here, on the caller's thread, so the queued lambda does not depend
  // on the caller's string still existing.
  Post([this, index, t = Text(text)] {
    parts_.output->insertItem(index, t);
    // Scrolling after each insert keeps the newest line in view.
    parts_.output->scrollToBottom();
  });
}

void WindowPort::SetPaneLine(int index, const std::string& text) {
  Post([this, index, t = Text(text)] {
    // item() returns null for an index the list does not hold yet, so such a line is left alone.
    if (QListWidgetItem* item = parts_.output->item(index)) item->setText(t);
  });
}

void WindowPort::SetCaption(const std::string& text) { Post([this, t = Text(text)] { parts_.caption->setText(t); }); }

void WindowPort::SetProgressRange(int64_t lower, int64_t upper) {
  // The range is stored inside the posted lambda, so a SetProgressPos posted afterwards is scaled
  // by the new range.
  Post([this, lower, upper] {
    lower_ = lower;
    upper_ = upper;
    SetProgressNow(lower);
  });
}

void WindowPort::SetProgressPos(int64_t position) { Post([this, position] { SetProgressNow(position); }); }

void WindowPort::SetProgressNow(int64_t position) {
  const int64_t span = upper_ - lower_;
  // For example, lower 100, upper 300 and position 250 give (250 - 100) * 10000 / 200 = 7500.
  // Positions outside the range are clamped first, and an empty or inverted range shows 0.
  const int64_t step = span <= 0 ? 0 : (std::clamp(position, lower_, upper_) - lower_) * kProgressSteps / span;
  parts_.progress->setValue(static_cast<int>(step));
}

void WindowPort::ShowProgress(bool visible) { Post([this, visible] { parts_.progress->setVisible(visible); }); }

TreeItem WindowPort::InsertTreeItem(TreeItem parent, const std::string& label) {
  // Wait may capture by reference because the caller stays blocked until the lambda has run.
  return Wait([&] { return parts_.tree->Insert(parent, Text(label)); });
}
void WindowPort::SetTreeItemData(TreeItem item, int32_t data) {
  Post([this, item, data] { parts_.tree->SetItemData(item, data); });
}
int32_t WindowPort::TreeItemData(TreeItem item) { return Wait([&] { return parts_.tree->ItemData(item); }); }
void WindowPort::SetTreeItemBold(TreeItem item, bool bold) { Post([this, item, bold] { parts_.tree->SetBold(item, bold); }); }
void WindowPort::SortTreeChildren(TreeItem item) { Post([this, item] { parts_.tree->SortChildren(item); }); }
void WindowPort::DeleteAllTreeItems() { Post([this] { parts_.tree->RemoveAll(); }); }
std::string WindowPort::TreeItemLabel(TreeItem item) {
  return Wait([&] { return parts_.tree->Label(item).toStdString(); });
}
TreeItem WindowPort::TreeItemParent(TreeItem item) { return Wait([&] { return parts_.tree->Parent(item); }); }
TreeItem WindowPort::TreeFirstChild(TreeItem item) { return Wait([&] { return parts_.tree->FirstChild(item); }); }
TreeItem WindowPort::TreeNextSibling(TreeItem item) { return Wait([&] { return parts_.tree->NextSibling(item); }); }
TreeItem WindowPort::SelectedTreeItem() { return Wait([&] { return parts_.tree->Selected(); }); }
void WindowPort::SelectTreeItem(TreeItem item) { Post([this, item] { parts_.tree->Select(item); }); }
void WindowPort::RedrawTree() { Post([this] { parts_.tree->viewport()->update(); }); }

void WindowPort::ShowGridView() { Post([this] { parts_.records->ShowGrid(); }); }
void WindowPort::ShowTextView() { Post([this] { parts_.records->ShowText(); }); }
void WindowPort::SetRecordsText(const std::string& text) {
  Post([this, t = Text(text)] { parts_.records->SetText(t); });
}
void WindowPort::SetGridColumns(const std::vector<std::string>& headings) {
  // The headings vector is copied into the lambda, since the call returns before the window thread
  // uses it.
  Post([this, headings] { parts_.records->SetColumns(headings); });
}
void WindowPort::ClearGrid() { Post([this] { parts_.records->ClearGrid(); }); }
void WindowPort::InsertGridRow(int index, const std::vector<std::string>& cells) {
  Post([this, index, cells] { parts_.records->model().InsertRow(index, cells); });
}
void WindowPort::DeleteGridRow(int index) { Post([this, index] { parts_.records->model().RemoveRow(index); }); }
void WindowPort::MarkGridRowDeleted(int index) {
  Post([this, index] { parts_.records->model().MarkDeleted(index); });
}
void WindowPort::DeleteAllGridRows() { Post([this] { parts_.records->model().RemoveAllRows(); }); }
int WindowPort::GridRowCount() { return Wait([&] { return parts_.records->model().rowCount(); }); }
void WindowPort::SetPageLabel(const std::string& text) {
  Post([this, t = Text(text)] { parts_.records->SetPageLabel(t); });
}
void WindowPort::EnablePagingButtons(bool previous, bool next) {
  Post([this, previous, next] { parts_.records->EnablePaging(previous, next); });
}
void WindowPort::RepaintGrid() { Post([this] { parts_.records->grid()->viewport()->update(); }); }

void WindowPort::ShowMessage(const std::string& text, MessageIcon icon) {
  // Although it returns nothing, this waits, so the worker pauses until the box has been
  // dismissed.
  Wait([&] { messages_.inform(Text(text), icon); });
}
bool WindowPort::AskYesNo(const std::string& text, MessageIcon icon) {
  return Wait([&] { return messages_.ask(Text(text), icon); });
}

}  // namespace pagewright
