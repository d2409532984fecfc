// SQLite: one database file, a table per source table, columns declared
// with the SQLite affinity of their SQL Server type (INTEGER, REAL, NUMERIC
// for exact numbers of up to 15 digits, none for longer ones, TEXT, BLOB),
// the primary key, NOT NULL and the foreign keys as the catalog records
// them (SQLite checks foreign keys only on a connection that turns them
// on), the unique keys and the other indexes as SQLite indexes built after
// the rows; one transaction per table. The file is built under a temporary
// name and renamed into place once every table is in.
//
// Rows that break a declared key (deleted rows brought back beside the row
// that replaced them, a damaged value) are never dropped: the table is
// rebuilt without that key, and an index its rows break is made not unique;
// the table's summary says so.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <random>

#include "export/export_writer.h"
#include "export/schema_script.h"
#include "records/value_format.h"

namespace pagewright {

namespace {

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::string out = "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + Quoted(names[i]);
  return out + ")";
}

// NUMERIC affinity turns text that reads as a number into INTEGER or REAL,
// keeping 15 significant digits: money and decimals of more digits are
// declared without a type (no affinity), so a value no SQLite number holds
// exactly stays its digits.
constexpr int kExactDigitsOfReal = 15;

const char* AffinityOf(const ColumnDescriptor& column) {
  switch (column.typeIndex) {
    case kTypeBigint:
    case kTypeBit:
    case kTypeInt:
    case kTypeSmallint:
    case kTypeTinyint: return "INTEGER";
    case kTypeFloat:
    case kTypeReal: return "REAL";
    case kTypeMoney: return "";
    case kTypeNumeric:
    case kTypeDecimal: return column.precision > kExactDigitsOfReal ? "" : "NUMERIC";
    case kTypeSmallmoney: return "NUMERIC";
    case kTypeBinary:
    case kTypeVarbinary:
    case kTypeImage:
    case kTypeTimestamp:
    case kTypeClr:
    case kTypeGeometry:
    case kTypeHierarchyid: return "BLOB";
    default: return "TEXT";
  }
}

// A real (4-byte float) as the double nearest the shortest decimal text
// that reads back as the same float: the real 0.15 is stored as 0.15, not
// as 0.150000005960464, the double the float's bits make.
double RealAsDouble(double value) {
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr;
  double nearest = value;
  std::from_chars(text, end, nearest);
  return nearest;
}

// SQLite keeps table and index names in one namespace that ignores case,
// and names starting "sqlite_" for itself.
bool ReservedName(const std::string& name) { return AsciiLower(name).rfind("sqlite_", 0) == 0; }

// The SQLite names of the columns an export writes: their own, and " (2)"
// after a name an earlier one has when case is ignored (a case-sensitive
// collation allows both). `withDeleted`: __deleted comes first.
std::vector<std::string> ColumnNames(const std::vector<ColumnDescriptor>& columns, bool withDeleted) {
  std::set<std::string> taken;
  if (withDeleted) taken.insert(kDeletedColumn);
  std::vector<std::string> out;
  for (const ColumnDescriptor& c : columns) out.push_back(UniqueName(c.name, taken));
  return out;
}

// What a table gets besides its columns: the SQLite names of it and its
// columns, its keys, indexes and foreign keys.
struct TablePlan {
  std::string name;
  std::map<std::string, std::string> columns;  // SQL Server name -> SQLite name
  std::vector<std::string> primaryKey;         // SQL Server column names
  std::vector<std::pair<std::string, TableIndex>> indexes;  // SQLite name, index (unique keys too)
  std::vector<ForeignKey> foreignKeys;
};

class SqliteWriter : public ExportWriter {
 public:
  SqliteWriter(std::filesystem::path output, const DatabaseCatalog& catalog, std::vector<TableEntry> tables,
               bool withDeleted)
      : output_(std::move(output)), tables_(std::move(tables)) {
    Plan(catalog, withDeleted);
  }
  ~SqliteWriter() override {
    Close();
    std::error_code ec;
    if (!finished_ && !temporary_.empty()) std::filesystem::remove(temporary_, ec);
  }

  bool BeginTable(const ExportTable& table) override {
    if (db_ == nullptr && !OpenDatabase()) return false;
    auto plan = plans_.find(table.entry.name);
    if (plan == plans_.end()) {  // a table the export was not made for: its name, no keys
      TablePlan added;
      added.name = UniqueName(table.entry.schema.empty() ? table.entry.bareName
                                                         : table.entry.schema + "_" + table.entry.bareName,
                              taken_);
      plan = plans_.emplace(table.entry.name, std::move(added)).first;
    }
    plan_ = &plan->second;
    table_ = table;
    columnNames_ = ColumnNames(table.columns, table.withDeleted);
    for (size_t i = 0; i < table.columns.size(); ++i) plan_->columns[table.columns[i].name] = columnNames_[i];
    withDeleted_ = table.withDeleted;
    withProvenance_ = table.withProvenance;
    keepPrimaryKey_ = keepNotNull_ = true;
    inserted_ = 0;
    aliasColumn_ = -1;
    if (!Exec("BEGIN") || !Exec(CreateTable(plan_->name))) return false;
    return Prepare();
  }

  bool Row(const std::vector<const CellValue*>& cells, const TypedRow& row) override {
    for (;;) {
      if (aliasColumn_ >= 0 && !IsInteger(*cells[static_cast<size_t>(aliasColumn_)])) {
        if (!Relax(SQLITE_CONSTRAINT_PRIMARYKEY)) return Fail("insert");
        continue;
      }
      int k = 1;
      for (const CellValue* cell : cells)
        if (!Bind(insert_, k++, *cell)) return Fail("bind");
      if (!BindExtra(insert_, k, row)) return Fail("bind");
      const int rc = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      if (rc == SQLITE_DONE) {
        ++inserted_;
        return true;
      }
      if (!Relax(rc)) return Fail("insert");
    }
  }

  size_t Rows(const std::vector<TypedRow>& rows, const std::vector<size_t>& stored) override {
    size_t done = 0;
    for (size_t b = 0; b < kBatches; ++b) {
      const size_t size = static_cast<size_t>(kBatchRows >> b);
      while (batches_[b] != nullptr && done + size <= rows.size()) {
        bool ran = false;
        const int rc = InsertBatch(batches_[b], size, rows, done, stored, ran);
        if (rc == SQLITE_DONE) {
          done += size;
          inserted_ += static_cast<int64_t>(size);
          continue;
        }
        // OR FAIL keeps the rows the statement put in before the one that
        // broke a key: they are not inserted again.
        if (ran) {
          const int64_t in = RowCount() - inserted_;
          if (in < 0 || in >= static_cast<int64_t>(size)) {
            Fail("insert");
            return done;
          }
          done += static_cast<size_t>(in);
          inserted_ += in;
        }
        if (!Relax(rc)) {
          Fail("insert");
          return done;
        }
        // Relaxed: the statements were made again; the other rows go in.
      }
    }
    return done + RowsOneByOne(rows, done, stored);
  }

  bool EndTable(bool complete) override {
    FinalizeStatements();
    if (db_ == nullptr) return false;
    // A table whose read was cut short still keeps the rows it got: they
    // are what could be recovered.
    (void)complete;
    if (!Exec("COMMIT")) return false;
    if (plan_->indexes.empty()) return true;
    // Indexes after the rows: each is built once, from sorted keys. A unique
    // index the rows break must leave nothing behind, which takes a
    // journal: a memory one, which only the few pages the index changes
    // (the schema's) go into.
    if (!Exec("PRAGMA journal_mode=MEMORY")) return false;
    for (const auto& [name, index] : plan_->indexes) {
      const std::vector<std::string> keys = Columns(index.keys);
      if (keys.empty()) continue;
      const std::string rest = Quoted(name) + " ON " + Quoted(plan_->name) + " " + QuotedList(keys);
      if (index.unique && !Exec("CREATE UNIQUE INDEX " + rest, true)) {
        AddNote("index " + name + " not unique: rows repeat its key");
        if (!Exec("CREATE INDEX " + rest)) return false;
      } else if (!index.unique && !Exec("CREATE INDEX " + rest)) {
        return false;
      }
    }
    return Exec("PRAGMA journal_mode=OFF");
  }

  bool Finish() override {
    if (db_ == nullptr && !OpenDatabase()) return false;
    Close();
    std::error_code ec;
    std::filesystem::rename(temporary_, output_, ec);
    if (ec) {
      error_ = output_.string() + ": cannot put the file in place (" + ec.message() + ")";
      return false;
    }
    finished_ = true;
    return true;
  }

 private:
  // Names every table of the export, and finds their keys and indexes.
  // A table keeps its own name where no table of another schema in the
  // export has it; else it is schema_table. An index keeps its own name
  // where no other index or table has it; else it is table_index.
  void Plan(const DatabaseCatalog& catalog, bool withDeleted) {
    std::map<std::string, std::set<std::string>> schemasOf;  // bare name -> schemas, lower case
    for (const TableEntry& t : tables_) schemasOf[AsciiLower(t.bareName)].insert(AsciiLower(t.schema));
    std::vector<TablePlan*> order;
    for (const TableEntry& t : tables_) {
      TablePlan& plan = plans_[t.name];
      std::string name = t.bareName;
      if (schemasOf[AsciiLower(name)].size() > 1 || ReservedName(name))
        name = (t.schema.empty() ? "" : t.schema) + "_" + name;
      plan.name = UniqueName(name, taken_);
      order.push_back(&plan);
    }
    std::map<std::string, int> indexNames;  // lower case -> how many tables' indexes have it
    for (const TableEntry& t : tables_) {
      TablePlan& plan = plans_[t.name];
      const LoadedDetails loaded = LoadObjectDetails(catalog, t.name, "U ", {});
      std::vector<ColumnDescriptor> stored;
      for (size_t k : StoredColumns(loaded.descriptors)) stored.push_back(loaded.descriptors[k]);
      const std::vector<std::string> names = ColumnNames(stored, withDeleted);
      for (size_t i = 0; i < stored.size(); ++i) plan.columns[stored[i].name] = names[i];
      for (const TableKey& key : TableKeys(catalog, loaded.details, t)) {
        if (key.primary) plan.primaryKey = key.columns;
        else plan.indexes.emplace_back(key.name, TableIndex{key.name, true, false, key.columns, {}});
      }
      for (const TableIndex& index : TableIndexes(catalog, t))
        if (index.Complete()) plan.indexes.emplace_back(index.name, index);
      for (const auto& [name, index] : plan.indexes) ++indexNames[AsciiLower(name)];
    }
    for (const ForeignKey& key : ForeignKeys(catalog, tables_))
      if (key.referenced != nullptr) plans_[key.table->name].foreignKeys.push_back(key);
    for (TablePlan* plan : order) {
      for (auto& [name, index] : plan->indexes) {
        if (name.empty() || indexNames[AsciiLower(name)] > 1 || taken_.count(AsciiLower(name)) != 0 || ReservedName(name))
          name = plan->name + "_" + (name.empty() ? "key" : name);
        name = UniqueName(name, taken_);
      }
    }
  }

  // The SQLite names of columns of the table being written; empty when one
  // of them is not among its columns (a key over a column not stored).
  std::vector<std::string> Columns(const std::vector<std::string>& names) const {
    return ColumnsOf(*plan_, names);
  }
  static std::vector<std::string> ColumnsOf(const TablePlan& plan, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
      auto c = plan.columns.find(n);
      if (c == plan.columns.end()) return {};
      out.push_back(c->second);
    }
    return out;
  }

  // The CREATE TABLE statement under `name`, with the keys still kept.
  std::string CreateTable(const std::string& name) {
    const ExportTable& table = table_;
    const std::vector<std::string> key = keepPrimaryKey_ ? Columns(plan_->primaryKey) : std::vector<std::string>();
    aliasColumn_ = -1;
    std::string create = "CREATE TABLE " + Quoted(name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const std::string affinity = AffinityOf(table.columns[i]);
      create += std::string(i ? "," : "") + "\n  " + Quoted(columnNames_[i]) + (affinity.empty() ? "" : " " + affinity);
      if (keepNotNull_ && !table.columns[i].nullable) create += " NOT NULL";
      // A primary key of one INTEGER column is the table's rowid, which
      // gives a missing value a new number: such a row breaks the key.
      if (key.size() == 1 && key[0] == columnNames_[i] && affinity == "INTEGER") aliasColumn_ = static_cast<int>(i);
    }
    if (withDeleted_) create += std::string(table.columns.empty() ? "" : ",") + "\n  " + Quoted(kDeletedColumn) + " INTEGER";
    if (withProvenance_)
      create += std::string(table.columns.empty() && !withDeleted_ ? "" : ",") + "\n  " + Quoted(kPageColumn) +
                " TEXT,\n  " + Quoted(kSlotColumn) + " INTEGER,\n  " + Quoted(kDamageColumn) + " TEXT";
    if (!key.empty()) create += ",\n  PRIMARY KEY " + QuotedList(key);
    for (const ForeignKey& fk : plan_->foreignKeys) {
      const TablePlan& referenced = plans_.at(fk.referenced->name);
      const std::vector<std::string> from = Columns(fk.columns), to = ColumnsOf(referenced, fk.referencedColumns);
      if (from.empty() || to.empty()) continue;
      create += ",\n  ";
      if (!fk.name.empty()) create += "CONSTRAINT " + Quoted(fk.name) + " ";
      create += "FOREIGN KEY " + QuotedList(from) + " REFERENCES " + Quoted(referenced.name) + " " + QuotedList(to);
      if (fk.deleteCascade) create += " ON DELETE CASCADE";
    }
    return create + "\n)";
  }

  // The insert statements of the table: one row, and a page's rows in
  // statements of 32, 16, ... 2 rows where a statement may have that many
  // parameters (the rest one by one): each statement run has a fixed cost
  // (opening the table, finding its end, ending the statement) that a
  // batch pays once.
  bool Prepare() {
    const int perRow = static_cast<int>(table_.columns.size()) + (withDeleted_ ? 1 : 0) + (withProvenance_ ? 3 : 0);
    std::string row = "(";
    for (int i = 0; i < perRow; ++i) row += i ? ",?" : "?";
    row += ")";
    // OR FAIL: a row that breaks a key ends the statement and leaves the
    // rows before it in; so no statement needs a journal to be undone.
    const std::string insert = "INSERT OR FAIL INTO " + Quoted(plan_->name) + " VALUES " + row;
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) return Fail("prepare");
    for (size_t b = 0; b < kBatches; ++b) {
      const int rows = kBatchRows >> b;
      if (perRow <= 0 || perRow * rows > sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1)) continue;
      std::string batch = insert;
      for (int i = 1; i < rows; ++i) batch += "," + row;
      if (sqlite3_prepare_v2(db_, batch.c_str(), -1, &batches_[b], nullptr) != SQLITE_OK) return Fail("prepare");
    }
    return true;
  }

  // After an insert failed with `code`: when a key the rows break can be
  // left out, the table is made again without it, its rows copied over,
  // and true returned (the insert is to be run again).
  bool Relax(int code) {
    if ((code & 0xff) != SQLITE_CONSTRAINT) return false;
    if (code == SQLITE_CONSTRAINT_NOTNULL && keepNotNull_) {
      keepNotNull_ = false;
      AddNote("NOT NULL left out: rows hold NULL where it is declared");
    } else if (code != SQLITE_CONSTRAINT_NOTNULL && keepPrimaryKey_ && !plan_->primaryKey.empty()) {
      keepPrimaryKey_ = false;
      AddNote("primary key left out: rows repeat or miss a key");
    } else {
      return false;
    }
    FinalizeStatements();
    const std::string rebuilt = UniqueName(plan_->name + " (rebuilt)", taken_);
    // The new table takes the name last, so that foreign keys of the tables
    // written before, which name this table, keep naming it.
    return Exec(CreateTable(rebuilt)) && Exec("INSERT INTO " + Quoted(rebuilt) + " SELECT * FROM " + Quoted(plan_->name)) &&
           Exec("DROP TABLE " + Quoted(plan_->name)) &&
           Exec("ALTER TABLE " + Quoted(rebuilt) + " RENAME TO " + Quoted(plan_->name)) && Prepare();
  }

  int64_t RowCount() {
    sqlite3_stmt* count = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db_, ("SELECT count(*) FROM " + Quoted(plan_->name)).c_str(), -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
      n = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return n;
  }

  void AddNote(const std::string& note) { note_ += (note_.empty() ? "" : "; ") + note; }

  bool OpenDatabase() {
    std::random_device random;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.partial", random());
    temporary_ = output_;
    temporary_ += suffix;
    if (sqlite3_open_v2(temporary_.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      error_ = output_.string() + ": cannot create the SQLite file (" + (db_ ? sqlite3_errmsg(db_) : "out of memory") + ")";
      Close();
      return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // The file is new and renamed into place only when complete: no journal
    // is needed to protect it. Large pages: a table's rows are appended, and
    // each page filled costs a tree balance and a write.
    return Exec("PRAGMA page_size=65536") && Exec("PRAGMA journal_mode=OFF") && Exec("PRAGMA synchronous=OFF");
  }

  // `mayBreak`: a constraint failure is expected and not an error.
  bool Exec(const std::string& sql, bool mayBreak = false) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && !(mayBreak && (rc & 0xff) == SQLITE_CONSTRAINT))
      error_ = output_.string() + ": " + (message ? message : "SQLite error");
    sqlite3_free(message);
    return rc == SQLITE_OK;
  }

  // Rows from..from + size in one run of `batch`: SQLITE_DONE, or the code
  // it failed with (`ran`: the statement ran, and may have put in the rows
  // before the one that failed).
  int InsertBatch(sqlite3_stmt* batch, size_t size, const std::vector<TypedRow>& rows, size_t from,
                  const std::vector<size_t>& stored, bool& ran) {
    int k = 1;
    for (size_t r = from; r < from + size; ++r) {
      if (aliasColumn_ >= 0 && !IsInteger(rows[r].cells[stored[static_cast<size_t>(aliasColumn_)]]))
        return SQLITE_CONSTRAINT_PRIMARYKEY;
      for (size_t column : stored)
        if (!Bind(batch, k++, rows[r].cells[column])) return SQLITE_ERROR;
      if (!BindExtra(batch, k, rows[r])) return SQLITE_ERROR;
    }
    ran = true;
    const int rc = sqlite3_step(batch);  // extended result codes
    sqlite3_reset(batch);
    return rc;
  }

  // The columns every row carries besides the table's own, from parameter
  // `k` on (`k` is left after them).
  bool BindExtra(sqlite3_stmt* statement, int& k, const TypedRow& row) {
    if (withDeleted_ && sqlite3_bind_int(statement, k++, row.deleted ? 1 : 0) != SQLITE_OK) return false;
    if (!withProvenance_) return true;
    const std::string page = ProvenancePage(row), damage = RowDamageText(row.damage);
    return sqlite3_bind_text(statement, k++, page.data(), static_cast<int>(page.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_bind_int(statement, k++, row.slot) == SQLITE_OK &&
           (damage.empty() ? sqlite3_bind_null(statement, k++)
                           : sqlite3_bind_text(statement, k++, damage.data(), static_cast<int>(damage.size()),
                                               SQLITE_TRANSIENT)) == SQLITE_OK;
  }

  void FinalizeStatements() {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    for (sqlite3_stmt*& batch : batches_) {
      if (batch != nullptr) sqlite3_finalize(batch);
      batch = nullptr;
    }
  }

  static bool IsInteger(const CellValue& v) { return v.kind == CellKind::kInteger || v.kind == CellKind::kBool; }

  // An exact decimal ("-1234.5600"): INTEGER when it is a whole number
  // that fits, REAL when its significant digits are few enough for a double
  // to give them back, else its text.
  static int BindDecimal(sqlite3_stmt* statement, int k, const std::string& text) {
    auto asText = [&] { return sqlite3_bind_text64(statement, k, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8); };
    const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t point = std::min(text.find('.'), text.size());
    const std::string whole = text.substr(sign, point - sign);
    std::string fraction = point < text.size() ? text.substr(point + 1) : std::string();
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string digits = whole + fraction;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return asText();
    long long n = 0;
    if (fraction.empty() && std::from_chars(text.data(), text.data() + point, n).ec == std::errc())
      return sqlite3_bind_int64(statement, k, n);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // from_chars reads '.' whatever the process locale (the window sets the
    // user's).
    double real = 0;
    if (digits.size() <= static_cast<size_t>(kExactDigitsOfReal) &&
        std::from_chars(text.data(), text.data() + text.size(), real).ec == std::errc())
      return sqlite3_bind_double(statement, k, real);
    return asText();
  }

  static bool Bind(sqlite3_stmt* statement, int k, const CellValue& v) {
    int rc;
    switch (v.kind) {
      case CellKind::kInteger:
      case CellKind::kBool: rc = sqlite3_bind_int64(statement, k, v.integer); break;
      case CellKind::kFloat: rc = sqlite3_bind_double(statement, k, v.single ? RealAsDouble(v.real) : v.real); break;
      case CellKind::kDecimal: rc = BindDecimal(statement, k, v.text); break;
      case CellKind::kText:
      case CellKind::kDateTime:
        rc = sqlite3_bind_text64(statement, k, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case CellKind::kBytes:
        rc = sqlite3_bind_blob64(statement, k, v.bytes.empty() ? "" : static_cast<const void*>(v.bytes.data()),
                                 v.bytes.size(), SQLITE_STATIC);
        break;
      default: rc = sqlite3_bind_null(statement, k); break;
    }
    return rc == SQLITE_OK;
  }

  bool Fail(const char* what) {
    error_ = output_.string() + ": " + what + ": " + sqlite3_errmsg(db_);
    return false;
  }

  void Close() {
    FinalizeStatements();
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::filesystem::path output_, temporary_;
  std::vector<TableEntry> tables_;
  std::map<std::string, TablePlan> plans_;  // by the table's catalog name
  std::set<std::string> taken_;             // table and index names given, lower case
  sqlite3* db_ = nullptr;
  static constexpr int kBatchRows = 32;
  static constexpr size_t kBatches = 5;  // 32, 16, 8, 4 and 2 rows
  sqlite3_stmt* insert_ = nullptr;       // one row
  std::array<sqlite3_stmt*, kBatches> batches_{};
  // The table being written.
  TablePlan* plan_ = nullptr;
  ExportTable table_;
  std::vector<std::string> columnNames_;
  bool withDeleted_ = false, withProvenance_ = false;
  bool keepPrimaryKey_ = true, keepNotNull_ = true;
  int aliasColumn_ = -1;  // the column that is the rowid, -1 when none
  int64_t inserted_ = 0;  // rows in the table
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<ExportWriter> MakeSqliteWriter(const std::filesystem::path& output, const DatabaseCatalog& catalog,
                                               const std::vector<TableEntry>& tables, bool withDeleted) {
  return std::make_unique<SqliteWriter>(output, catalog, tables, withDeleted);
}

}  // namespace pagewright
