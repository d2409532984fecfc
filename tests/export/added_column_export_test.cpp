// Columns added to a table after some of its rows were written, as SQL
// Server 2012 and later add them without rewriting the rows: the records
// written before hold fewer columns, and the value they stand for is the
// default kept with the column's layout (its sysrscols row), or NULL for a
// nullable column added without one.
#include <gtest/gtest.h>

#include "csv_reading.h"
#include "export/schema_script.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/cli_runner.h"
#include "support/creation_script.h"

namespace pagewright {
namespace {

using namespace build;

constexpr int32_t kSysrscols = 3;

// Accounts(Id, Name) got Kind (NOT NULL, default 7, a foreign key to
// Kinds), Label (NOT NULL, default N'none'), Note (nullable, no default)
// and, with `codeWithoutDefault`, Code (NOT NULL, its default not kept)
// after its first two rows.
CatalogBuilder AccountsDatabase(bool codeWithoutDefault) {
  CatalogBuilder b(false, 706);
  TableDef kinds;
  kinds.name = "Kinds";
  kinds.columns = {IntColumn("Id", false)};
  kinds.rows = {{IntValue(7)}, {IntValue(9)}};
  kinds.primaryKey = {0};
  b.AddTable(kinds);

  TableDef t;
  t.name = "Accounts";
  ColumnSpec kind = IntColumn("Kind", false);
  kind.storedDefault = IntVariant(7);
  ColumnSpec label = NvarcharColumn("Label", 10, false);
  label.storedDefault = NvarcharVariant(u"none", 20, label.collationId);
  t.columns = {IntColumn("Id", false), NvarcharColumn("Name", 20), kind, label, NvarcharColumn("Note", 10)};
  t.rowsBeforeAdd = {{IntValue(1), UnicodeValue(u"old one")}, {IntValue(2), Null()}};
  t.rows = {{IntValue(3), UnicodeValue(u"new"), IntValue(9), UnicodeValue(u"x"), UnicodeValue(u"n")}};
  if (codeWithoutDefault) {
    t.columns.push_back(IntColumn("Code", false));
    t.rows[0].push_back(IntValue(4));
  }
  t.addedColumns = static_cast<int>(t.columns.size()) - 2;
  t.primaryKey = {0};
  t.foreignKeys = {{"FK_Accounts_Kinds", {2}, "Kinds", {0}}};
  b.AddTable(t);
  return b;
}

// Calls `each(record offset)` for every record of the sysrscols pages of a
// built page, and the rowset and rowset column ids it describes.
template <typename Each>
void ForEachRowsetColumnRecord(std::vector<uint8_t>& page, Each each) {
  if (I32At(page, 24) != kSysrscols || page[1] != 1) return;
  const int slots = I16At(page, 22);
  for (int s = 0; s < slots; ++s) {
    const size_t at = U16At(page, static_cast<int64_t>(kPageSize - 2 * (s + 1)));
    each(at, I64At(page, static_cast<int64_t>(at) + 4), I32At(page, static_cast<int64_t>(at) + 12));
  }
}

const TableSummary& Summary(const ExportResult& result, const std::string& table) {
  for (const auto& s : result.tables)
    if (s.name == table) return s;
  throw std::runtime_error("no summary of " + table);
}

uint64_t NotStored(const ExportResult& result) {
  return Summary(result, "dbo.Accounts").counts.reported[static_cast<size_t>(DamageReason::kValueNotStored)];
}

// What the grid says of a table's read on standard error (its damage
// counts, each event once).
std::string GridDamage(const TempFile& file) {
  return testing::RunPagewright("rows " + testing::ShellQuote(file.str()) + " dbo.Accounts").err;
}

TEST(AddedColumn, RowsWrittenBeforeTheAddTakeTheDefaultTheColumnKeeps) {
  TempFile file("added.mdf");
  AccountsDatabase(false).Build().WriteTo(file.path());

  const auto folder = file.folder() / "csv";
  ExportResult csv = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
  ASSERT_TRUE(csv.finished) << csv.error;
  EXPECT_EQ(csv.ExitCode(), 0);
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Accounts.csv"),
            "Id,Name,Kind,Label,Note\r\n"
            "1,old one,7,none,\r\n"
            "2,,7,none,\r\n"
            "3,new,9,x,n\r\n");

  // The T-SQL script declares the added columns, inserts the defaults and
  // adds the foreign key over one of them.
  const auto sql = file.folder() / "accounts.sql";
  ExportResult script = testing::ExportFile(file.path(), ExportFormat::kSql, sql);
  ASSERT_TRUE(script.finished) << script.error;
  const auto back = testing::ParseCreationScript(testing::ReadWholeFile(sql));
  const testing::ScriptTable* accounts = back.Table("dbo.Accounts");
  ASSERT_NE(accounts, nullptr);
  std::vector<std::string> names;
  for (const auto& c : accounts->columns) names.push_back(c.name + (c.nullable ? "" : " NOT NULL"));
  EXPECT_EQ(names, (std::vector<std::string>{"Id NOT NULL", "Name", "Kind NOT NULL", "Label NOT NULL", "Note"}));
  ASSERT_EQ(accounts->foreignKeys.size(), 1u);
  EXPECT_EQ(accounts->foreignKeys[0].columns, std::vector<std::string>{"Kind"});
  EXPECT_EQ(accounts->foreignKeys[0].referencedTable, "dbo.Kinds");
  std::vector<std::string> kindsAndLabels;
  for (const testing::ScriptInsert* row : back.InsertsInto("dbo.Accounts"))
    kindsAndLabels.push_back(row->values.at(2).text + "/" + row->values.at(3).text);
  EXPECT_EQ(kindsAndLabels, (std::vector<std::string>{"7/none", "7/none", "9/x"}));

  // `schema` prints the same statement.
  OpenedDatabase db = OpenForExport(ReadContext(), LoadCollationTable(testing::BinaryDir()), true, 0, file.str(),
                                    file.str(), nullptr);
  ASSERT_TRUE(db.reader && db.catalog);
  const SchemaSource source = LoadSchemaSource(*db.reader, db.read, *db.catalog);
  const TableEntry* entry = FindTable(db.tables, "Accounts");
  ASSERT_NE(entry, nullptr);
  const std::string create = CreateTableScript(source, *entry);
  EXPECT_NE(create.find("  [Kind] int NOT NULL,\n"), std::string::npos) << create;
  EXPECT_NE(create.find("  [Note] nvarchar(10) COLLATE SQL_Latin1_General_CP1_CI_AS NULL,\n"), std::string::npos)
      << create;
}

// A NOT NULL column the old records lack and whose default is not kept (the
// layout row lost it): NULL, never a value of another row, and counted so
// the summary says so and the export ends with 2.
TEST(AddedColumn, NotNullColumnWithoutAKeptDefaultIsNullAndCounted) {
  TempFile file("nodefault.mdf");
  AccountsDatabase(true).Build().WriteTo(file.path());
  const auto folder = file.folder() / "csv";
  ExportResult csv = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
  ASSERT_TRUE(csv.finished) << csv.error;
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Accounts.csv"),
            "Id,Name,Kind,Label,Note,Code\r\n"
            "1,old one,7,none,,\r\n"
            "2,,7,none,,\r\n"
            "3,new,9,x,n,4\r\n");
  const TableSummary& s = Summary(csv, "dbo.Accounts");
  EXPECT_GT(NotStored(csv), 0u);
  EXPECT_EQ(s.counts.ReportedTotal(), NotStored(csv));
  EXPECT_NE(SummaryLine(s).find(" values not stored (NULL)"), std::string::npos) << SummaryLine(s);
  EXPECT_EQ(csv.ExitCode(), 2);
  // One value of each old row.
  EXPECT_EQ(GridDamage(file),
            "dbo.Accounts: Damage: 2 values neither stored nor kept as a default (shown as NULL).\n");
}

// A kept default whose bytes are cut, of another type or of another
// version is no default: the old rows get NULL and are counted, whatever
// the damage; the row written after the add keeps its own values.
TEST(AddedColumn, DamagedDefaultBytesGiveNullAndACountNeverAnotherValue) {
  struct Damage {
    const char* what;
    // `start`: where the value lies in the page; `entry`: its end offset
    // entry (an offset from the record start `at`).
    std::function<void(std::vector<uint8_t>& page, size_t at, size_t start, size_t entry)> apply;
  };
  std::vector<Damage> damages;
  for (int keep = 0; keep < 6; ++keep) {
    damages.push_back({"cut", [keep](std::vector<uint8_t>& page, size_t at, size_t start, size_t entry) {
                         StoreLittleEndian<uint16_t>(page.data() + entry,
                                                     static_cast<uint16_t>(start - at + static_cast<size_t>(keep)));
                       }});
  }
  damages.push_back(
      {"other type", [](std::vector<uint8_t>& page, size_t, size_t start, size_t) { page[start] = kSqlBigint; }});
  damages.push_back(
      {"other version", [](std::vector<uint8_t>& page, size_t, size_t start, size_t) { page[start + 1] = 2; }});
  for (size_t d = 0; d < damages.size(); ++d) {
    SCOPED_TRACE(std::string(damages[d].what) + " " + std::to_string(d));
    CatalogBuilder b = AccountsDatabase(false);
    int damaged = 0;
    b.Tweak([&](uint32_t, std::vector<uint8_t>& page) {
      const int64_t rowset = b.built().at("dbo.Accounts").rowsetId;
      ForEachRowsetColumnRecord(page, [&](size_t at, int64_t rowsetId, int32_t column) {
        if (rowsetId != rowset || column != 3) return;  // Kind
        const size_t fixedEnd = at + U16At(page, static_cast<int64_t>(at) + 2);
        const size_t entry = fixedEnd + 2 + 2 + 2;  // column count, 2 bytes of null bitmap, variable count
        const size_t start = entry + 2;
        ++damaged;
        ASSERT_EQ(U16At(page, static_cast<int64_t>(entry)), start - at + 6) << "the kept default is an int sql_variant";
        damages[d].apply(page, at, start, entry);
      });
    });
    TempFile file("damaged.mdf");
    b.Build().WriteTo(file.path());
    ASSERT_EQ(damaged, 1);
    const auto folder = file.folder() / "csv";
    ExportResult csv = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
    ASSERT_TRUE(csv.finished) << csv.error;
    EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Accounts.csv"),
              "Id,Name,Kind,Label,Note\r\n"
              "1,old one,,none,\r\n"
              "2,,,none,\r\n"
              "3,new,9,x,n\r\n");
    EXPECT_GT(NotStored(csv), 0u);
    EXPECT_EQ(GridDamage(file),
              "dbo.Accounts: Damage: 2 values neither stored nor kept as a default (shown as NULL).\n");
  }
}

// A column whose layout row is lost altogether (no sysrscols row names it)
// is still declared, exported and shown: the columns are read in order
// where the records hold them, so the rows written after the column was
// added keep its value, the rows are marked and the export says the layout
// was incomplete; the NOT NULL column is declared NULL with a comment
// saying why, so the script's INSERTs still run.
TEST(AddedColumn, ColumnWhoseLayoutRowIsLostStaysWithNullValues) {
  CatalogBuilder b = AccountsDatabase(false);
  b.Tweak([&](uint32_t, std::vector<uint8_t>& page) {
    const int64_t rowset = b.built().at("dbo.Accounts").rowsetId;
    ForEachRowsetColumnRecord(page, [&](size_t at, int64_t rowsetId, int32_t column) {
      // Label's row now names a rowset no table has.
      if (rowsetId == rowset && column == 4) StoreLittleEndian<int64_t>(page.data() + at + 4, rowset + 1);
    });
  });
  TempFile file("lost.mdf");
  b.Build().WriteTo(file.path());
  const auto folder = file.folder() / "csv";
  ExportResult csv = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
  ASSERT_TRUE(csv.finished) << csv.error;
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Accounts.csv"),
            "Id,Name,Kind,Label,Note\r\n"
            "1,old one,7,,\r\n"
            "2,,7,,\r\n"
            "3,new,9,x,n\r\n");
  const auto accounts = std::find_if(csv.tables.begin(), csv.tables.end(),
                                    [](const TableSummary& t) { return t.name == "dbo.Accounts"; });
  ASSERT_NE(accounts, csv.tables.end());
  EXPECT_TRUE(accounts->counts.layoutIncomplete);
  EXPECT_EQ(csv.ExitCode(), 2);

  const auto sql = file.folder() / "lost.sql";
  ExportResult script = testing::ExportFile(file.path(), ExportFormat::kSql, sql);
  ASSERT_TRUE(script.finished) << script.error;
  const std::string text = testing::ReadWholeFile(sql);
  EXPECT_NE(text.find("-- [Label] declared NULL: the catalog gives no place for its values in the records.\n"
                      "CREATE TABLE [dbo].[Accounts] ("),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  [Label] nvarchar(10) COLLATE SQL_Latin1_General_CP1_CI_AS NULL,\n"), std::string::npos);
}

}  // namespace
}  // namespace pagewright
