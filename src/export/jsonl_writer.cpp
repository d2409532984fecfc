// JSON Lines: one JSON object per row, keys the column names. Integers and
// floats are numbers; decimal and money values are strings so that no digit
// is rounded by a reader's doubles; text and dates are strings, binary is
// base64, bits are true/false, NULL is null.
#include <cmath>

#include "export/export_writer.h"
#include "pagestore/text_codec.h"

namespace pagewright {

namespace {

// Base64 of `bytes`, without quotes; only the last part of a value may be
// of a length that is not a multiple of three.
void AppendBase64(ByteSpan bytes, std::string& out) {
  // Each three bytes form a 24-bit value that is split into four 6-bit alphabet indexes. For
  // example, bytes 00 00 01 give "AAAB".
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "=="; byte 0xFF gives "/w==". Two leftover bytes
  // give three characters and "=".
  if (i + 1 == bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
}

// A JSON Lines writer that writes one file per table in a folder, or a single table to standard
// output.
class JsonlWriter : public ExportWriter {
 public:
  JsonlWriter(std::filesystem::path output, bool toStdout) : output_(std::move(output)), toStdout_(toStdout) {}

  bool BeginTable(const ExportTable& table) override {
    // tables_ is counted only for standard output: a second table there fails, because its objects
    // would run into the first table's stream.
    if (toStdout_ && tables_++ > 0) {
      error_ = "standard output takes one table";
      return false;
    }
    // Each key is made once per table as the escaped, quoted column name followed by ":". keys_[i]
    // belongs to the i-th column, in the order of ExportTable::columns.
    keys_.clear();
    for (const auto& c : table.columns) {
      std::string key;
      AppendJsonString(c.name, key);
      keys_.push_back(key + ":");
    }
    withDeleted_ = table.withDeleted;
    withProvenance_ = table.withProvenance;
    // taken_ keeps two tables of this export from getting the same file name. For standard output
    // the path is not used.
    return file_.Open(output_ / TableFileName(table.entry, "jsonl", &taken_), toStdout_, error_);
  }

  bool Row(const std::vector<const CellValue*>& cells, const TypedRow& row) override {
    // Rows are formatted straight into the file's buffer. The file is passed to AppendCell so a
    // long value is flushed in parts, and Deliver sends each row out at once on standard output.
    std::string& out = file_.buffer();
    out.push_back('{');
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) out.push_back(',');
      out += keys_[i];
      AppendCell(*cells[i], out, &file_);
    }
    // With no columns, the first extra member needs no leading comma.
    EndObject(row, cells.empty(), out);
    return file_.Deliver();
  }

  bool FormatsInParallel() const override { return true; }
  // Formatting reads only keys_ and the flags set by BeginTable and never touches the file, so
  // several threads may format pages at once; long values therefore are not flushed in parts here.
  void FormatRows(const std::vector<TypedRow>& rows, const std::vector<size_t>& stored, std::string& out) const override {
    for (const TypedRow& row : rows) {
      out.push_back('{');
      for (size_t i = 0; i < stored.size(); ++i) {
        if (i) out.push_back(',');
        out += keys_[i];
        AppendCell(row.cells[stored[i]], out);
      }
      EndObject(row, stored.empty(), out);
    }
  }
  // WriteAfterBuffer first writes anything already buffered, so text formatted in parallel never
  // comes before rows written one by one.
  bool WriteFormatted(const std::string& text) override { return file_.WriteAfterBuffer(text) && file_.Deliver(); }

  bool EndTable(bool complete) override { return file_.Close(complete, error_); }
  bool ReaderGone() const override { return file_.readerGone(); }

 private:
  // The members every row carries besides the table's columns.
  void EndObject(const TypedRow& row, bool noColumns, std::string& out) const {
    // noColumns is cleared after "__deleted" so that the provenance members that follow get their
    // comma.
    if (withDeleted_) {
      if (!noColumns) out.push_back(',');
      out += "\"";
      out += kDeletedColumn;
      out += row.deleted ? "\":true" : "\":false";
      noColumns = false;
    }
    if (withProvenance_) {
      if (!noColumns) out.push_back(',');
      out += "\"";
      out += kPageColumn;
      // This gives, for example, "__page":"1:324","__slot":7,"__damage":"".
      out += "\":\"" + ProvenancePage(row) + "\",\"";
      out += kSlotColumn;
      out += "\":" + std::to_string(row.slot) + ",\"";
      out += kDamageColumn;
      out += "\":";
      AppendJsonString(RowDamageText(row.damage), out);
    }
    out += "}\n";
  }

  // `file`: flushed between the parts of a long value.
  static void AppendCell(const CellValue& v, std::string& out, OutputFile* file = nullptr) {
    switch (v.kind) {
      case CellKind::kInteger: AppendNumber(v, out); break;
      case CellKind::kFloat:
        // NaN and infinities are not JSON numbers, so their text is written as a string instead.
        if (std::isfinite(v.real)) {
          AppendNumber(v, out);
        } else {
          std::string text;
          AppendNumber(v, text);
          AppendJsonString(text, out);
        }
        break;
      case CellKind::kBool: out += v.integer ? "true" : "false"; break;
      case CellKind::kText: {
        const std::string_view all(v.text);
        out.push_back('"');
        InParts(all.size(), file, [&](size_t at, size_t count) { AppendJsonEscaped(all.substr(at, count), out); });
        out.push_back('"');
        break;
      }
      case CellKind::kDecimal:
      // Decimal and money values stay strings, so no digit is rounded by a reader's doubles.
      case CellKind::kDateTime: AppendJsonString(v.text, out); break;
      case CellKind::kBytes: {
        const ByteSpan all(v.bytes);
        out.push_back('"');
        // kValuePart is a multiple of three, so only the last part can carry "=" padding, and the
        // parts join into one valid base64 text.
        InParts(all.size(), file, [&](size_t at, size_t count) { AppendBase64(all.subspan(at, count), out); });
        out.push_back('"');
        break;
      }
      // NULL and any kind not handled above become null.
      default: out += "null"; break;
    }
  }

  std::filesystem::path output_;
  bool toStdout_;
  bool withDeleted_ = false, withProvenance_ = false;
  std::set<std::string> taken_;  // file names given so far
  // This count is used only to refuse a second table on standard output.
  int tables_ = 0;
  std::vector<std::string> keys_;
  OutputFile file_;
};

}  // namespace

std::unique_ptr<ExportWriter> MakeJsonlWriter(const std::filesystem::path& output, bool toStdout) {
  return std::make_unique<JsonlWriter>(output, toStdout);
}

}  // namespace pagewright
