// The export writers on a built table whose values tell NULL from the empty
// string and from the text 'NULL', with quotes, commas, line breaks,
// Unicode, binary, exact decimals and floats, and a deleted row; and the
// names a user may give a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>

#include "csv_reading.h"
#include "support/builder/catalog_builder.h"
#include "support/cli_runner.h"
#include "support/builder/database_builder.h"
#include "support/creation_script.h"

namespace pagewright {
namespace {

using namespace build;

// Builds a file with one dbo table, "Values", and returns its path. The four live rows cover one
// case each: ordinary values, the empty string beside the text 'NULL' and empty binary, NULL in
// every column but Id, and a quote, comma, CRLF and tab. Price is declared with scale 2, so
// DecimalValue(false, 123456, 10) reads back as 1234.56 and DecimalValue(true, 5, 10) as -0.05.
std::filesystem::path WriteValuesDatabase(const TempFile& file) {
  CatalogBuilder b;
  TableDef t;
  t.name = "Values";
  t.columns = {IntColumn("Id", false), VarcharColumn("Word", 30), NvarcharColumn("Wide", 20),
               VarbinaryColumn("Blob", 10), DecimalColumn("Price", 10, 2), FloatColumn("Ratio"), BitColumn("Flag")};
  t.rows = {
      {IntValue(1), TextValue("plain"), UnicodeValue(u"\u0416\u00e9"), RawValue({0x00, 0xAB}),
       DecimalValue(false, 123456, 10), FloatValue(0.1), BitValue(true)},
      {IntValue(2), TextValue(""), UnicodeValue(u"NULL"), RawValue({}), DecimalValue(true, 5, 10), FloatValue(-2.5),
       BitValue(false)},
      {IntValue(3), Null(), Null(), Null(), Null(), Null(), Null()},
      {IntValue(4), TextValue("a,\"b\"\r\nc"), UnicodeValue(u"tab\there"), RawValue({0xFF}),
       DecimalValue(false, 0, 10), FloatValue(1e300), BitValue(true)},
  };
  // The ghost row (Id 5) shows up only in exports that ask for deleted rows, through the trailing
  // true passed to ExportFile; the CSV test passes no such flag and gets just the four live rows.
  t.ghostRows = {{IntValue(5), TextValue("gone"), Null(), Null(), Null(), Null(), Null()}};
  b.AddTable(t);
  b.Build().WriteTo(file.path());
  return file.path();
}

// In CSV a NULL is an empty field and the empty string is a quoted "", so the two stay apart. The
// text NULL is written bare, binary as 0x plus hex ("0x" when empty), and decimals keep their
// scale (0 becomes 0.00). A field holding a comma, quote or CRLF is quoted, with its quotes
// doubled.
TEST(CsvWriter, NullEmptyStringAndTheTextNullStayApart) {
  TempFile file("values.mdf");
  WriteValuesDatabase(file);
  const auto folder = file.folder() / "csv";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
  ASSERT_TRUE(result.finished) << result.error;
  ASSERT_EQ(result.ExitCode(), 0);
  // Each table gets a file named schema.table plus the extension.
  const std::string text = testing::ReadWholeFile(folder / "dbo.Values.csv");
  EXPECT_EQ(text,
            "Id,Word,Wide,Blob,Price,Ratio,Flag\r\n"
            "1,plain,\xD0\x96\xC3\xA9,0x00AB,1234.56,0.1,1\r\n"
            "2,\"\",NULL,0x,-0.05,-2.5,0\r\n"
            "3,,,,,,\r\n"
            "4,\"a,\"\"b\"\"\r\nc\",tab\there,0xFF,0.00,1e+300,1\r\n");
  // Five records are the header and four rows, so records[3] is Id 3, whose unquoted empty Word
  // must read as null. records[2] is Id 2, whose "" must not.
  const auto records = testing::ParseCsv(text);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_TRUE(records[3][1].IsNull());
  EXPECT_FALSE(records[2][1].IsNull());
  EXPECT_EQ(records[2][2].text, "NULL");
  EXPECT_EQ(records[4][1].text, "a,\"b\"\r\nc");
}

// JSONL writes decimals as strings so every digit survives, binary as base64 (00 AB is "AKs=" and
// FF is "/w=="), and bits as true or false. Because deleted rows are requested, every line ends
// with a __deleted flag.
TEST(JsonlWriter, NumbersStayNumbersDecimalsStringsBinaryBase64) {
  TempFile file("values.mdf");
  WriteValuesDatabase(file);
  const auto folder = file.folder() / "jsonl";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kJsonl, folder, true);
  ASSERT_TRUE(result.finished) << result.error;
  const auto lines = testing::SplitLines(testing::ReadWholeFile(folder / "dbo.Values.jsonl"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "{\"Id\":1,\"Word\":\"plain\",\"Wide\":\"\xD0\x96\xC3\xA9\",\"Blob\":\"AKs=\",\"Price\":\"1234.56\","
            "\"Ratio\":0.1,\"Flag\":true,\"__deleted\":false}");
  EXPECT_EQ(lines[1],
            "{\"Id\":2,\"Word\":\"\",\"Wide\":\"NULL\",\"Blob\":\"\",\"Price\":\"-0.05\",\"Ratio\":-2.5,"
            "\"Flag\":false,\"__deleted\":false}");
  EXPECT_EQ(lines[2],
            "{\"Id\":3,\"Word\":null,\"Wide\":null,\"Blob\":null,\"Price\":null,\"Ratio\":null,\"Flag\":null,"
            "\"__deleted\":false}");
  EXPECT_EQ(lines[3],
            "{\"Id\":4,\"Word\":\"a,\\\"b\\\"\\r\\nc\",\"Wide\":\"tab\\there\",\"Blob\":\"/w==\",\"Price\":\"0.00\","
            "\"Ratio\":1e+300,\"Flag\":true,\"__deleted\":false}");
  // The fifth line is the ghost row, so only its Id, Word and deleted flag are checked.
  EXPECT_NE(lines[4].find("\"Id\":5,\"Word\":\"gone\""), std::string::npos);
  EXPECT_NE(lines[4].find("\"__deleted\":true}"), std::string::npos);
  ASSERT_EQ(result.tables.size(), 1u);
  // The row count includes the deleted row, and deletedRows counts it again on its own.
  EXPECT_EQ(result.tables[0].rows, 5);
  EXPECT_EQ(result.tables[0].deletedRows, 1);
}

// SQLite stores each value in the class that fits it. Decimals 1234.56 and -0.05 become real,
// while 0.00 becomes integer. Empty binary is still a blob, with empty hex. The shell prints 1e300
// as 1.0e+300, and the ghost row arrives with __deleted 1.
TEST(SqliteWriter, StorageClassesFollowTheValues) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  TempFile file("values.mdf");
  WriteValuesDatabase(file);
  const auto db = file.folder() / "values.sqlite";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSqlite, db, true);
  ASSERT_TRUE(result.finished) << result.error;
  const std::string out = testing::SqliteOutput(
      db, "select Id, typeof(Word), quote(Word), quote(Wide), hex(Blob), typeof(Blob), typeof(Price), Ratio, Flag, "
          "__deleted from \"Values\" order by Id");
  EXPECT_EQ(out,
            "1|text|'plain'|'\xD0\x96\xC3\xA9'|00AB|blob|real|0.1|1|0\n"
            "2|text|''|'NULL'||blob|real|-2.5|0|0\n"
            "3|null|NULL|NULL||null|null|||0\n"
            "4|text|'a,\"b\"\r\nc'|'tab\there'|FF|blob|integer|1.0e+300|1|0\n"
            "5|text|'gone'|NULL||null|null|||1\n");
}

// SQLite keeps 15 significant digits of any text it turns into a number:
// money and long decimals are declared without affinity, and each value is
// stored as INTEGER or REAL only where that holds it exactly, else as its
// digits.
TEST(SqliteWriter, MoneyAndLongDecimalsKeepEveryDigit) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  TempFile file("money.mdf");
  CatalogBuilder b;
  TableDef t;
  t.name = "Money";
  // Money has four decimal places, so MoneyValue(123400) is 12.34 and MoneyValue(INT64_MAX) is
  // 922337203685477.5807, 19 digits that no REAL holds. Long has precision 28 and is declared with
  // no type, while Short, with precision 10, gets NUMERIC.
  t.columns = {IntColumn("Id", false), MoneyColumn("Amount"), DecimalColumn("Long", 28, 10), DecimalColumn("Short", 10, 2)};
  t.rows = {
      {IntValue(1), MoneyValue(INT64_MAX), DecimalValue(false, 12345678901234567891ull, 28), DecimalValue(false, 123456, 10)},
      {IntValue(2), MoneyValue(INT64_MIN), DecimalValue(true, 10000000000000000000ull, 28), DecimalValue(true, 5, 10)},
      {IntValue(3), MoneyValue(123400), DecimalValue(false, 25, 28), DecimalValue(false, 0, 10)},
      {IntValue(4), MoneyValue(100000000), Null(), Null()},
  };
  b.AddTable(t);
  b.Build().WriteTo(file.path());
  const auto db = file.folder() / "money.sqlite";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSqlite, db);
  ASSERT_TRUE(result.finished) << result.error;
  auto shell = [&](const std::string& sql) { return testing::SqliteOutput(db, sql); };
  EXPECT_EQ(shell("select sql from sqlite_master"),
            "CREATE TABLE \"Money\" (\n  \"Id\" INTEGER NOT NULL,\n  \"Amount\",\n  \"Long\",\n  \"Short\" NUMERIC\n)\n");
  // Traced values: 12345678901234567891 at scale 10 is 1234567890.1234567891, stored as text.
  // 10000000000000000000 negated is -1000000000.0000000000, which is exactly an integer. 25 at
  // scale 10 is 2.5e-09, a real. Money 100000000 is 10000, an integer.
  EXPECT_EQ(shell("select Id, typeof(Amount), Amount, typeof(Long), Long, typeof(Short), Short from Money order by Id"),
            "1|text|922337203685477.5807|text|1234567890.1234567891|real|1234.56\n"
            "2|text|-922337203685477.5808|integer|-1000000000|real|-0.05\n"
            "3|real|12.34|real|2.5e-09|integer|0\n"
            "4|integer|10000|null||null|\n");
  // Rows 3 and 4 hold numbers, not text, so sum adds 12.34 and 10000 to get 10012.34.
  EXPECT_EQ(shell("select sum(Amount) from Money where Id > 2"), "10012.34\n");
}

// Deleted rows in the T-SQL script: marked by [__deleted], each in an
// INSERT of its own so one whose key a kept row holds fails alone, and the
// foreign keys added WITH NOCHECK since such rows may name rows that are
// gone.
TEST(SqlWriter, DeletedRowsAreMarkedAndInsertedOneByOne) {
  TempFile file("rsvp.mdf");
  CatalogBuilder b;
  TableDef dinners;
  dinners.name = "Dinners";
  dinners.columns = {IntColumn("Id", false)};
  dinners.rows = {{IntValue(1)}, {IntValue(2)}};
  dinners.primaryKey = {0};
  b.AddTable(dinners);
  TableDef rsvp;
  rsvp.name = "Rsvp";
  rsvp.columns = {IntColumn("Id", false), IntColumn("DinnerId", false), VarcharColumn("Who", 20)};
  rsvp.rows = {{IntValue(1), IntValue(1), TextValue("a")}, {IntValue(2), IntValue(2), TextValue("b")},
               {IntValue(3), IntValue(1), TextValue("c")}};
  // The first ghost row repeats the key 2 that a kept row holds. The second names DinnerId 9,
  // which Dinners lacks, so the foreign key must be added WITH NOCHECK for the script to run.
  rsvp.ghostRows = {{IntValue(2), IntValue(2), TextValue("old b")}, {IntValue(4), IntValue(9), TextValue("gone")}};
  rsvp.primaryKey = {0};
  rsvp.foreignKeys = {{"FK_Rsvp_Dinners", {1}, "Dinners", {0}}};
  b.AddTable(rsvp);
  b.Build().WriteTo(file.path());

  const auto sql = file.folder() / "rsvp.sql";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSql, sql, true);
  ASSERT_TRUE(result.finished) << result.error;
  const std::string text = testing::ReadWholeFile(sql);
  // The deleted marker is a NOT NULL bit column placed after the table's own columns.
  EXPECT_NE(text.find("  [Who] varchar(20) COLLATE SQL_Latin1_General_CP1_CI_AS NULL,\n  [__deleted] bit NOT NULL,\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ALTER TABLE [dbo].[Rsvp] WITH NOCHECK ADD CONSTRAINT [FK_Rsvp_Dinners] FOREIGN KEY"),
            std::string::npos);

  // Every statement holding a deleted row holds nothing else.
  const std::string head = "INSERT INTO [dbo].[Rsvp] ([Id], [DinnerId], [Who], [__deleted]) VALUES\n";
  std::multiset<std::string> statements;
  // Collects the VALUES body of each INSERT into Rsvp, up to the ";\nGO\n" that ends it. A
  // multiset keeps two identical statements from counting as one.
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
    statements.insert(text.substr(at + head.size(), text.find(";\nGO\n", at) - at - head.size()));
  EXPECT_EQ(statements, (std::multiset<std::string>{"(1, 1, N'a', 0),\n(2, 2, N'b', 0),\n(3, 1, N'c', 0)",
                                                     "(2, 2, N'old b', 1)", "(4, 9, N'gone', 1)"}));
  // The script reads back as the same five rows.
  EXPECT_EQ(testing::ParseCreationScript(text).InsertsInto("dbo.Rsvp").size(), 5u);
}

// Tables whose file names would meet (a character a file name cannot hold,
// or names that differ only in case) each keep a file of their own; in
// SQLite, whose names ignore case, tables and columns whose names differ
// only in case each keep theirs, and a name holding "(" is written too.
TEST(TableNames, FileNamesThatWouldMeetStayApart) {
  TempFile file("names.mdf");
  CatalogBuilder b;
  // "Shop/Items" holds a character a file name cannot, so its file becomes Shop_Items and meets
  // the real Shop_Items. "ORDERS" and "Orders" differ only in case, and "Sales (old)" holds a
  // parenthesis.
  const std::vector<std::string> names = {"Shop/Items", "Shop_Items", "ORDERS", "Orders", "Sales (old)"};
  for (size_t i = 0; i < names.size(); ++i) {
    TableDef t;
    t.name = names[i];
    // The second column, ID, differs from Id only in case, so in SQLite it becomes "ID (2)".
    t.columns = {IntColumn("Id", false), IntColumn("ID")};
    // Id is the table's position in names, so each output shows which table it came from.
    t.rows = {{IntValue(static_cast<int32_t>(i)), IntValue(7)}};
    b.AddTable(t);
  }
  b.Build().WriteTo(file.path());
  if (testing::HaveSqliteShell()) {
    const auto db = file.folder() / "names.sqlite";
    ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSqlite, db);
    ASSERT_TRUE(result.finished) << result.error;
    EXPECT_EQ(result.ExitCode(), 0);
    const std::string out = testing::SqliteOutput(
        db, "select name, (select group_concat(name, ',') from pragma_table_info(m.name)) from sqlite_master m; "
            "select * from \"Orders (2)\";");
    // SQLite can hold "Shop/Items" as it stands, so only the second Orders is renamed. Its single
    // row, 3|7, confirms it is names[3].
    EXPECT_EQ(out,
              "Shop/Items|Id,ID (2)\n"
              "Shop_Items|Id,ID (2)\n"
              "ORDERS|Id,ID (2)\n"
              "Orders (2)|Id,ID (2)\n"
              "Sales (old)|Id,ID (2)\n"
              "3|7\n");
  }
  for (const char* format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    const auto folder = file.folder() / format;
    ExportResult result =
        testing::ExportFile(file.path(), std::string(format) == "csv" ? ExportFormat::kCsv : ExportFormat::kJsonl, folder);
    ASSERT_TRUE(result.finished) << result.error;
    const std::string ext = std::string(".") + format;
    // Listed in the order of names. The table whose name holds "/" takes dbo.Shop_Items, and the
    // real Shop_Items takes the " (2)" suffix.
    const std::vector<std::string> files = {"dbo.Shop_Items" + ext, "dbo.Shop_Items (2)" + ext, "dbo.ORDERS" + ext,
                                            "dbo.Orders (2)" + ext, "dbo.Sales (old)" + ext};
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string text = testing::ReadWholeFile(folder / files[i]);
      // Files keep both column names as declared, because a file's columns do not meet by case the
      // way SQLite's do.
      EXPECT_NE(text.find(std::string(format) == "csv" ? "Id,ID\r\n" + std::to_string(i) + ",7\r\n"
                                                        : "{\"Id\":" + std::to_string(i) + ",\"ID\":7}"),
                std::string::npos)
          << files[i] << ": " << text;
    }
  }
}

// FindTable ignores case and brackets, and the schema is optional. With no schema, "orders"
// matches dbo.Orders and sales.Orders, and dbo is chosen. "items" exists only in x and y, so
// nothing is found and x.Items is suggested. A misspelling suggests the near name, and a name with
// no near match leaves the suggestion empty.
TEST(TableNames, CaseBracketsAndSchemaFormsFindTheTableAndMissesSuggestOne) {
  std::vector<TableEntry> tables = {{"dbo.Orders", "dbo", "Orders"},
                                    {"dbo.Order Details", "dbo", "Order Details"},
                                    {"sales.Orders", "sales", "Orders"},
                                    {"dbo.Customers", "dbo", "Customers"},
                                    {"x.Items", "x", "Items"},
                                    {"y.Items", "y", "Items"}};
  EXPECT_EQ(FindTable(tables, "dbo.Orders"), &tables[0]);
  EXPECT_EQ(FindTable(tables, "[dbo].[order details]"), &tables[1]);
  EXPECT_EQ(FindTable(tables, "SALES.orders"), &tables[2]);
  EXPECT_EQ(FindTable(tables, "customers"), &tables[3]);
  std::string suggestion;
  EXPECT_EQ(FindTable(tables, "orders", &suggestion), &tables[0]) << "the default schema of two";
  EXPECT_EQ(FindTable(tables, "items", &suggestion), nullptr) << "two schemas hold it";
  EXPECT_EQ(suggestion, "x.Items");
  // Cleared so that each following check sees only what that one call wrote into it.
  suggestion.clear();
  EXPECT_EQ(FindTable(tables, "Custmers", &suggestion), nullptr);
  EXPECT_EQ(suggestion, "dbo.Customers");
  suggestion.clear();
  EXPECT_EQ(FindTable(tables, "Invoices", &suggestion), nullptr);
  EXPECT_EQ(suggestion, "");
}

}  // namespace
}  // namespace pagewright
