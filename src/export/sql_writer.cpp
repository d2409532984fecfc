// T-SQL: one script that re-creates the tables on SQL Server. Per table its
// CREATE SCHEMA (once per schema other than dbo) and CREATE TABLE, then
// INSERT statements of up to 1000 rows each (SQL Server's limit for one
// VALUES list) between SET IDENTITY_INSERT ON and OFF where the table has an
// identity column and rows, then the table's other indexes; at the end the
// foreign keys, then the views, procedures, functions and triggers as stored
// (with the CREATE SCHEMA of a schema no table brought). GO ends every
// batch. Without rows the same statements are the schema script.
//
// Deleted rows brought back get a [__deleted] column and an INSERT each, so
// one that collides with a kept row's key loses no other; the foreign keys
// are then added WITH NOCHECK, as such rows may name rows that are gone.
//
// Literals: N'...' for text (quotes doubled), 0x... for binary, numbers as
// they are, dates in forms that no DATEFORMAT or language setting reads
// differently ('1996-07-04T00:00:00.000' for datetime, ISO forms for the
// other date types). timestamp columns and persisted computed columns take
// no explicit values and are left out of the INSERTs.
#include <algorithm>
#include <set>

#include "export/export_writer.h"
#include "export/schema_script.h"
#include "records/value_format.h"
#include "scripts/module_text.h"

namespace pagewright {

namespace {

constexpr size_t kRowsPerInsert = 1000;

// UTF-16 code units of UTF-8 text (a four-byte sequence takes two).
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
  return units;
}

// SQL Server's string concatenation and REPLICATE stop at 4000 characters
// unless an operand is nvarchar(max).
constexpr size_t kLongestShortString = 4000;

// A run of `n` U+0000 characters as an expression.
void AppendNulRun(size_t n, std::string& out) {
  if (n == 1) {
    out += "NCHAR(0)";
  } else if (n <= kLongestShortString) {
    out += "REPLICATE(NCHAR(0), " + std::to_string(n) + ")";
  } else {
    out += "REPLICATE(CAST(NCHAR(0) AS nvarchar(max)), " + std::to_string(n) + ")";
  }
}

// N'...' with quotes doubled. A text holding U+0000 (which a script
// cannot carry inside a literal: tools end the string there) is the
// concatenation of its pieces and its runs of NCHAR(0), begun with an
// nvarchar(max) when it is longer than the 4000 characters concatenation
// keeps otherwise. `file`: flushed between the parts of a long value.
void AppendUnicodeLiteral(const std::string& text, std::string& out, OutputFile* file = nullptr) {
  if (text.find('\0') == std::string::npos) {
    out += "N'";
    InParts(text.size(), file, [&](size_t at, size_t count) {
      for (size_t i = at; i < at + count; ++i) {
        if (text[i] == '\'') out.push_back('\'');
        out.push_back(text[i]);
      }
    });
    out.push_back('\'');
    return;
  }
  bool pieces = false;  // an operand written already
  bool quoted = false;  // inside N'...'
  size_t nuls = 0;      // U+0000 characters not yet written
  auto next = [&] {
    if (pieces) out += " + ";
    pieces = true;
  };
  auto endNuls = [&] {
    if (nuls == 0) return;
    next();
    AppendNulRun(nuls, out);
    nuls = 0;
  };
  if (Utf16Length(text) > kLongestShortString) {
    out += "CAST(N'' AS nvarchar(max))";
    pieces = true;
  }
  InParts(text.size(), file, [&](size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i) {
      const char c = text[i];
      if (c == '\0') {
        if (quoted) out.push_back('\'');
        quoted = false;
        ++nuls;
        continue;
      }
      if (!quoted) {
        endNuls();
        next();
        out += "N'";
        quoted = true;
      }
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
  });
  if (quoted) out.push_back('\'');
  endNuls();
}

class SqlWriter : public ExportWriter {
 public:
  SqlWriter(SchemaSource source, std::filesystem::path output, bool toStdout, SqlScriptParts parts)
      : source_(std::move(source)), output_(std::move(output)), toStdout_(toStdout), parts_(parts) {}

  bool BeginTable(const ExportTable& table) override {
    if (!Opened()) return false;
    std::string& out = file_.buffer();
    CreateSchema(table.entry.schema);
    std::vector<std::string> computed;
    withDeleted_ = table.withDeleted;
    withProvenance_ = table.withProvenance;
    anyDeleted_ = anyDeleted_ || withDeleted_;
    if (withDeleted_)
      out += "-- Deleted rows brought back carry [__deleted] = 1, each in an INSERT of its own: one whose key a\n"
             "-- kept row holds fails alone.\n";
    out += CreateTableScript(source_, table.entry, &computed, withDeleted_, withProvenance_);
    out += "GO\n";
    tables_.push_back(table.entry);
    name_ = QuotedTableName(table.entry);
    written_.clear();
    columnList_.clear();
    types_.clear();
    identity_ = identityOn_ = false;
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const ColumnDescriptor& c = table.columns[i];
      if (c.typeIndex == kTypeTimestamp) continue;
      if (std::find(computed.begin(), computed.end(), c.name) != computed.end()) continue;
      written_.push_back(i);
      types_.push_back(c.typeIndex);
      columnList_ += (columnList_.empty() ? "" : ", ") + Bracketed(c.name);
      if (!c.identityText.empty()) identity_ = true;
    }
    if (withDeleted_) columnList_ += ", " + Bracketed(kDeletedColumn);
    if (withProvenance_)
      columnList_ += ", " + Bracketed(kPageColumn) + ", " + Bracketed(kSlotColumn) + ", " + Bracketed(kDamageColumn);
    rowsInInsert_ = 0;
    return file_.Deliver();
  }

  bool Row(const std::vector<const CellValue*>& cells, const TypedRow& row) override {
    const bool deleted = row.deleted;
    std::string& out = file_.buffer();
    if (deleted && rowsInInsert_ > 0) EndInsert();
    // Identity values are inserted as they were: only a table that gets
    // rows needs the switch.
    if (identity_ && !identityOn_) {
      out += "SET IDENTITY_INSERT " + name_ + " ON;\nGO\n";
      identityOn_ = true;
    }
    if (rowsInInsert_ == 0) {
      out += "INSERT INTO " + name_ + " (" + columnList_ + ") VALUES\n(";
    } else {
      out += ",\n(";
    }
    for (size_t k = 0; k < written_.size(); ++k) {
      if (k) out += ", ";
      AppendLiteral(*cells[written_[k]], types_[k], out, &file_);
    }
    AppendExtra(row, out);
    out.push_back(')');
    if (++rowsInInsert_ == kRowsPerInsert || deleted) EndInsert();
    file_.MaybeFlush();
    return !file_.failed();
  }

  bool EndTable(bool complete) override {
    if (!complete) return !file_.failed();
    if (rowsInInsert_ > 0) EndInsert();
    if (identityOn_) file_.Write("SET IDENTITY_INSERT " + name_ + " OFF;\nGO\n");
    // Indexes after the rows: each is built once.
    for (const std::string& index : IndexScripts(source_, tables_.back())) file_.Write(index + "GO\n");
    return file_.Deliver();
  }

  bool Finish() override {
    if (!Opened()) return false;
    for (const std::string& fk : ForeignKeyScripts(source_, tables_, anyDeleted_)) file_.Write(fk + "GO\n");
    file_.Deliver();
    for (const ModuleScript& module : ModuleScripts(source_, parts_.everyModule ? nullptr : &tables_)) {
      CreateSchema(module.schema);
      file_.Write(module.text + "GO\n");
      file_.Deliver();
    }
    return file_.Close(true, error_);
  }

  bool ReaderGone() const override { return file_.readerGone(); }

 private:
  bool Opened() {
    if (opened_) return true;
    if (!file_.Open(output_, toStdout_, error_)) return false;
    opened_ = true;
    file_.Write(parts_.rows ? "-- Written by Korvane Pagewright: the recovered tables, their rows, keys and modules.\n"
                              "SET NOCOUNT ON;\nGO\n"
                            : "-- Written by Korvane Pagewright: the schema of the recovered tables, their keys and "
                              "modules.\n");
    return true;
  }

  // Once per schema other than dbo, before the first object in it.
  void CreateSchema(const std::string& schema) {
    if (!schema.empty() && schema != "dbo" && schemas_.insert(schema).second)
      file_.Write(SchemaCreationScript(schema) + "GO\n");
  }

  // The columns every row carries besides the table's own.
  void AppendExtra(const TypedRow& row, std::string& out) const {
    if (withDeleted_) out += row.deleted ? ", 1" : ", 0";
    if (!withProvenance_) return;
    out += ", '" + ProvenancePage(row) + "', " + std::to_string(row.slot) + ", ";
    const std::string damage = RowDamageText(row.damage);
    out += damage.empty() ? "NULL" : "'" + damage + "'";
  }

  void EndInsert() {
    file_.buffer() += ";\nGO\n";
    rowsInInsert_ = 0;
    file_.Deliver();
  }

  static void AppendLiteral(const CellValue& v, int32_t typeIndex, std::string& out, OutputFile* file) {
    switch (v.kind) {
      case CellKind::kInteger:
      case CellKind::kBool:
      case CellKind::kDecimal: AppendNumber(v, out); break;
      case CellKind::kFloat: {
        std::string text;
        AppendNumber(v, text);
        // Infinities and NaN have no T-SQL literal (SQL Server stores none).
        if (text.find_first_of("in") != std::string::npos) out += "NULL";
        else out += text;
        break;
      }
      case CellKind::kText: AppendUnicodeLiteral(v.text, out, file); break;
      case CellKind::kBytes: AppendHexLiteral(v.bytes, out, file); break;
      case CellKind::kDateTime: {
        std::string text = v.text;
        // datetime and smalldatetime read 'yyyy-mm-dd hh:mi:ss' by the
        // session's DATEFORMAT; with a T they are ISO 8601 for every setting.
        if ((typeIndex == kTypeDatetime || typeIndex == kTypeSmalldatetime) && text.size() > 10 && text[10] == ' ')
          text[10] = 'T';
        out.push_back('\'');
        out += text;
        out.push_back('\'');
        break;
      }
      default: out += "NULL"; break;
    }
  }

  SchemaSource source_;
  std::filesystem::path output_;
  bool toStdout_;
  bool opened_ = false;
  OutputFile file_;
  std::set<std::string> schemas_;
  std::vector<TableEntry> tables_;
  std::string name_, columnList_;
  std::vector<size_t> written_;
  std::vector<int32_t> types_;
  SqlScriptParts parts_;
  bool identity_ = false, identityOn_ = false;
  bool withDeleted_ = false, withProvenance_ = false, anyDeleted_ = false;
  size_t rowsInInsert_ = 0;
};

}  // namespace

std::unique_ptr<ExportWriter> MakeSqlWriter(DatabaseReader& reader, const ReadContext& read,
                                            const DatabaseCatalog& catalog, const std::filesystem::path& output,
                                            bool toStdout, SqlScriptParts parts) {
  return std::make_unique<SqlWriter>(LoadSchemaSource(reader, read, catalog), output, toStdout, parts);
}

}  // namespace pagewright
