/*
 * Mirrors each ScreenModel update onto a terminal: the base class keeps the state, while progress_
 * draws a progress line on standard output and finished lines are printed above it. The progress
 * line is cleared before any line is printed, so text and bar never share a row. Errors and
 * failures go to standard error, with standard output flushed first so the two streams keep their
 * order. echoLines_ decides whether pane lines and non-error messages are echoed at all.
 */
#include "cli/terminal_ui.h"

#include <cstdio>

namespace pagewright::cli {

void TerminalUi::InsertPaneLine(int index, const std::string& text) {
  ScreenModel::InsertPaneLine(index, text);
  if (!echoLines_) return;
  progress_.Clear();
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

void TerminalUi::SetProgressRange(int64_t lower, int64_t upper) {
  ScreenModel::SetProgressRange(lower, upper);
  progress_.SetRange(lower, upper);
}

void TerminalUi::SetProgressPos(int64_t position) {
  ScreenModel::SetProgressPos(position);
  progress_.SetPosition(position);
}

void TerminalUi::ShowProgress(bool visible) {
  ScreenModel::ShowProgress(visible);
  if (visible) {
    progress_.Show();
  } else {
    progress_.Hide();
  }
}

void TerminalUi::SetRecordsText(const std::string& text) {
  ScreenModel::SetRecordsText(text);
  // A label of 80 characters or more is dropped, leaving the bar unlabelled.
  progress_.SetLabel(text.size() < 80 ? text : std::string());
}

void TerminalUi::ShowMessage(const std::string& text, MessageIcon icon) {
  ScreenModel::ShowMessage(text, icon);
  progress_.Clear();
  if (icon == MessageIcon::kError) {
    sawError_ = true;
    PrintFailure(text);
  } else if (echoLines_) {
    // A warning's first line is its summary; the lines after it (the
    // losses) were said on standard error as they were found.
    const std::string shown = icon == MessageIcon::kWarning ? text.substr(0, text.find('\n')) : text;
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
  }
}

void TerminalUi::ShowFailure(const std::string& text, MessageIcon icon) {
  ScreenModel::ShowMessage(text, icon);
  // Unlike an error passed to ShowMessage, a failure shown here is also kept in failures.
  failures.push_back(text);
  PrintFailure(text);
}

void TerminalUi::InsertFailureLine(int index, const std::string& text) {
  ScreenModel::InsertPaneLine(index, text);
  failures.push_back(text);
  PrintFailure(text);
}

void TerminalUi::PrintFailure(const std::string& text) {
  // Only the failure printed just before is skipped: A, A prints once, but A, B, A prints all
  // three.
  if (text == lastFailure_) return;
  lastFailure_ = text;
  progress_.Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace pagewright::cli
