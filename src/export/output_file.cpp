/*
 * Buffered output to a temporary file that is renamed into place only when complete, or to
 * standard output, plus the helpers every writer shares. A writer opens one OutputFile per table:
 * it writes into buffer(), flushes at kFlushAt bytes or at each Deliver, and calls Close once. Any
 * write failure latches failed_, and later writes do nothing. The file also holds the row-by-row
 * default of ExportWriter::Rows, the per-export file naming, and the hex, number and provenance
 * texts.
 */
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "export/export_writer.h"
#include "pagestore/file_access.h"
#include "records/value_format.h"

namespace pagewright {

// A file still open here was never closed by its writer, so it counts as incomplete and its
// temporary file is removed.
OutputFile::~OutputFile() {
  std::string ignored;
  if (file_ != nullptr) Close(false, ignored);
}

// Every flag and the buffer are reset, so one OutputFile serves table after table. The extra 64
// KiB reserved lets a row push the buffer just past kFlushAt without a reallocation before the
// flush.
bool OutputFile::Open(const std::filesystem::path& path, bool toStdout, std::string& error) {
  toStdout_ = toStdout;
  failed_ = false;
  readerGone_ = false;
  buffer_.clear();
  buffer_.reserve(kFlushAt + (64 << 10));
  if (toStdout) {
    // Written past the C library's stream (see WriteStandardOutput): what
    // it holds goes first.
    std::fflush(stdout);
    file_ = stdout;
    return true;
  }
  path_ = path;
  std::random_device random;
  char suffix[32];
  // The suffix is "." plus 8 hex digits plus ".partial", so two runs writing to the same path do
  // not share a temporary file.
  std::snprintf(suffix, sizeof suffix, ".%08x.partial", random());
  temporary_ = path;
  temporary_ += suffix;
  file_ = std::fopen(temporary_.string().c_str(), "wb");
  if (file_ == nullptr) {
    error = path.string() + ": cannot create the file (" + std::strerror(errno) + ")";
    return false;
  }
  // Everything reaches the file in large pieces (the buffer below, or a
  // page's text): a stream buffer would only split them into more writes.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

void OutputFile::Failed() {
  failed_ = true;
  // A broken pipe means standard output's reader has closed; ReaderGone reports it so the export
  // stops instead of failing table after table.
  if (errno == EPIPE) readerGone_ = true;
}

bool OutputFile::Flush() {
  // The buffer is cleared even when the write failed; after a failure its text is no longer
  // needed.
  const bool written = WriteThrough(buffer_);
  buffer_.clear();
  return written;
}

bool OutputFile::WriteThrough(const std::string& text) {
  if (file_ == nullptr) return false;
  // Once failed, every write returns false without trying again. Empty text succeeds without a
  // call.
  if (failed_ || text.empty()) return !failed_;
  const bool written = toStdout_ ? WriteStandardOutput(text.data(), text.size())
                                 : std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  if (!written) Failed();
  return !failed_;
}

bool OutputFile::Deliver() {
  // Standard output gets each finished piece at once. A file flushes only past kFlushAt bytes.
  if (toStdout_) return Flush();
  MaybeFlush();
  return !failed_;
}

bool OutputFile::Close(bool complete, std::string& error) {
  if (file_ == nullptr) return false;
  // Whatever is buffered is written first, so a complete file ends with its last rows. Standard
  // output is left open for whatever comes after.
  Flush();
  if (toStdout_) {
    file_ = nullptr;
    if (failed_) error = "standard output: write failed";
    return !failed_;
  }
  // The errno seen before fclose is kept, so the message still has a cause when fclose leaves
  // errno at zero.
  const int saved = errno;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  std::error_code ec;
  if (failed_) {
    error = path_.string() + ": write failed (" + std::strerror(errno ? errno : saved) + ")";
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  // An incomplete table, for example a stopped export, is not an error: its partial file is
  // removed and true is returned.
  if (!complete) {
    std::filesystem::remove(temporary_, ec);
    return true;
  }
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) {
    error = path_.string() + ": cannot put the file in place (" + ec.message() + ")";
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  return true;
}

size_t ExportWriter::Rows(const std::vector<TypedRow>& rows, const std::vector<size_t>& stored) {
  return RowsOneByOne(rows, 0, stored);
}

size_t ExportWriter::RowsOneByOne(const std::vector<TypedRow>& rows, size_t from, const std::vector<size_t>& stored) {
  // One vector of cell pointers is refilled for each row. The first Row that fails ends the loop,
  // and the count tells the caller how many were written.
  std::vector<const CellValue*> cells(stored.size());
  size_t written = 0;
  for (size_t r = from; r < rows.size(); ++r) {
    for (size_t k = 0; k < cells.size(); ++k) cells[k] = &rows[r].cells[stored[k]];
    if (!Row(cells, rows[r])) break;
    ++written;
  }
  return written;
}

std::string TableFileName(const TableEntry& table, const std::string& extension, std::set<std::string>* taken) {
  // Characters a file name cannot hold become "_". For example, schema "dbo" and table "a/b" give
  // "dbo.a_b".
  std::string name = table.schema.empty() ? table.bareName : table.schema + "." + table.bareName;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|' || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  // An empty name, ".", or ".." would not name a file, so "_" is put in front: "", "." and ".."
  // become "_", "_." and "_..".
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  if (taken == nullptr) return name + "." + extension;
  return UniqueName(name, *taken, "." + extension);
}

std::string UniqueName(const std::string& name, std::set<std::string>& taken, const std::string& ending) {
  std::string unique = name + ending;
  // Names are compared in lower case but returned as given. For example, with "orders.csv" taken,
  // name "Orders" and ending ".csv" give "Orders (2).csv".
  for (int n = 2; taken.count(AsciiLower(unique)) != 0; ++n) unique = name + " (" + std::to_string(n) + ")" + ending;
  taken.insert(AsciiLower(unique));
  return unique;
}

void AppendHex(ByteSpan bytes, std::string& out) {
  static const char kDigits[] = "0123456789ABCDEF";
  const size_t at = out.size();
  // The output grows once by two characters per byte, which are then filled in place; byte 0x3A
  // gives "3A".
  out.resize(at + 2 * bytes.size());
  char* p = out.data() + at;
  for (uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 15];
  }
}

void AppendHexLiteral(ByteSpan bytes, std::string& out, OutputFile* file) {
  out += "0x";
  InParts(bytes.size(), file, [&](size_t at, size_t count) { AppendHex(bytes.subspan(at, count), out); });
}

void AppendNumber(const CellValue& v, std::string& out) {
  switch (v.kind) {
    case CellKind::kInteger: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.integer);
      out.append(buf, r.ptr);
      break;
    }
    // Bits become 1 or 0 here; the JSON writer writes true or false itself.
    case CellKind::kBool: out.push_back(v.integer ? '1' : '0'); break;
    case CellKind::kFloat: out += v.single ? FormatReal(static_cast<float>(v.real)) : FormatFloat(v.real); break;
    // Decimals, money and any other kind are written as their text.
    default: out += v.text; break;
  }
}

std::string ProvenancePage(const TypedRow& row) {
  // File 1, page 324 gives "1:324".
  return std::to_string(row.page.fileId) + ":" + std::to_string(row.page.page);
}

}  // namespace pagewright
