// The SQLite export as a user meets it: tables by their own names, the
// primary keys, NOT NULL, indexes and foreign keys the creation scripts
// declare (read back with the sqlite3 shell's pragmas and Python's sqlite3
// module), reals as their shortest decimals, and rows that break a key
// kept while the key is left out.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "csv_reading.h"
#include "script_indexes.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/creation_script.h"

namespace pagewright {
namespace {

using namespace build;

std::string Bare(const std::string& qualified) { return qualified.substr(qualified.find('.') + 1); }

// The statement's rows, each as its fields (the shell puts "|" between).
std::vector<std::vector<std::string>> Query(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : testing::SplitLines(testing::SqliteOutput(db, sql))) {
    rows.emplace_back();
    for (size_t at = 0; at <= line.size();) {
      const size_t bar = std::min(line.find('|', at), line.size());
      rows.back().push_back(line.substr(at, bar - at));
      at = bar + 1;
    }
  }
  return rows;
}

class SqliteCorpusKeys : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Every table of the creation script: primary key columns in key order,
// NOT NULL as declared, every foreign key with its columns and referenced
// table, every index with its uniqueness and key columns; and the data
// meets its foreign keys.
TEST_P(SqliteCorpusKeys, KeysAndIndexesAreTheCreationScriptsOwn) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  const auto dir = testing::CorpusDir();
  const auto [mdf, scriptFile] = GetParam();
  if (!std::filesystem::exists(dir / mdf)) GTEST_SKIP() << mdf << " not in the corpus";
  const std::string scriptText = testing::ReadScriptText(dir / scriptFile);
  const auto script = testing::ParseCreationScript(scriptText);
  TempFile out("unused");
  const auto db = out.folder() / "export.sqlite";
  ExportResult result = testing::ExportFile(dir / mdf, ExportFormat::kSqlite, db);
  ASSERT_TRUE(result.finished) << result.error;
  EXPECT_EQ(testing::SqliteOutput(db, "pragma integrity_check"), "ok\n");
  EXPECT_EQ(testing::SqliteOutput(db, "pragma foreign_key_check"), "");

  std::map<std::string, std::set<std::pair<bool, std::vector<std::string>>>> scriptIndexes;
  for (const auto& [table, name, unique, clustered, columns] : testing::IndexesOf(scriptText))
    scriptIndexes[Bare(table)].insert({unique, columns});
  for (const auto& t : script.tables) {
    const std::string table = Bare(t.name);
    SCOPED_TRACE(table);
    const std::string quoted = "'" + table + "'";
    const auto columns = Query(db, "select name, pk, \"notnull\" from pragma_table_info(" + quoted + ") order by cid");
    ASSERT_EQ(columns.size(), t.columns.size());
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const auto key = std::find(t.primaryKey.begin(), t.primaryKey.end(), t.columns[c].name);
      const size_t pk = key == t.primaryKey.end() ? 0 : static_cast<size_t>(key - t.primaryKey.begin()) + 1;
      EXPECT_EQ(columns[c], (std::vector<std::string>{t.columns[c].name, std::to_string(pk), t.columns[c].nullable ? "0" : "1"}));
    }
    // Foreign keys as their columns -> the referenced table.
    std::map<std::vector<std::string>, std::string> wantKeys, gotKeys;
    for (const auto& fk : t.foreignKeys) wantKeys[fk.columns] = Bare(fk.referencedTable);
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> byId;
    for (const auto& row : Query(db, "select id, \"from\", \"table\" from pragma_foreign_key_list(" + quoted +
                                         ") order by id, seq")) {
      byId[row[0]].first.push_back(row[1]);
      byId[row[0]].second = row[2];
    }
    for (const auto& [id, key] : byId) gotKeys[key.first] = key.second;
    EXPECT_EQ(gotKeys, wantKeys);
    // Indexes made by a statement (not for the primary key) as their
    // uniqueness and key columns.
    std::set<std::pair<bool, std::vector<std::string>>> gotIndexes;
    for (const auto& row : Query(db, "select il.\"unique\", (select group_concat(name, '|') from "
                                     "pragma_index_info(il.name)) from pragma_index_list(" + quoted +
                                     ") il where il.origin = 'c'"))
      gotIndexes.insert({row[0] == "1", std::vector<std::string>(row.begin() + 1, row.end())});
    EXPECT_EQ(gotIndexes, scriptIndexes[table]);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SqliteCorpusKeys,
                         ::testing::Values(std::pair{"539_Rishab061_NORTHWND.MDF", "539_Rishab061_NORTHWND.sql"},
                                           std::pair{"655_sampledbs_northwnd.mdf", "655_sampledbs_northwnd.sql"}),
                         [](const auto& p) { return std::string(p.param.first).substr(0, 3); });

// What the README shows, and the same file through Python's sqlite3 module.
TEST(SqliteExport, NorthwindAnswersInTheSqliteShellAndInPython) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto mdf = testing::CorpusDir() / "655_sampledbs_northwnd.mdf";
  if (!std::filesystem::exists(mdf)) GTEST_SKIP();
  TempFile out("unused");
  const auto db = out.folder() / "nw.sqlite";
  ASSERT_TRUE(testing::ExportFile(mdf, ExportFormat::kSqlite, db).finished);
  if (testing::HaveSqliteShell())
    EXPECT_EQ(testing::ShellOutput("cd " + testing::ShellQuote(out.folder().string()) +
                                   " && sqlite3 nw.sqlite \"select count(*) from Orders\""),
              "830\n");
  if (std::system("python3 -c 'import sqlite3' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 with sqlite3 not found";
  const std::string python =
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1])\n"
      "tables = [t for (t,) in c.execute(\"select name from sqlite_master where type = 'table'\")]\n"
      "keys = sum(len(c.execute('pragma foreign_key_list(\"%s\")' % t).fetchall()) for t in tables)\n"
      "print(c.execute('select count(*) from Orders').fetchone()[0], len(tables), keys,\n"
      "      len(c.execute('pragma foreign_key_check').fetchall()),\n"
      "      c.execute('select sum(Quantity) from \"Order Details\" d join Orders o using (OrderID)').fetchone()[0])\n";
  EXPECT_EQ(testing::ShellOutput("python3 -c " + testing::ShellQuote(python) + " " + testing::ShellQuote(db.string())),
            "830 13 13 0 51317\n");
}

Value RealValue(float v) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  return RawValue(bytes);
}

// A real is stored as the double its shortest decimal text names, a float
// as it is.
TEST(SqliteExport, RealsAreTheirShortestDecimalsAndFloatsExact) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  TempFile file("reals.mdf");
  CatalogBuilder b;
  TableDef t;
  t.name = "Measures";
  t.columns = {IntColumn("Id", false), TypedColumn("R", kSqlReal, 4), FloatColumn("F")};
  t.rows = {{IntValue(1), RealValue(0.15f), FloatValue(0.1)},
            {IntValue(2), RealValue(16777217.0f), FloatValue(0.1 + 0.2)},
            {IntValue(3), RealValue(-3.4028235e38f), FloatValue(1e-300)}};
  b.AddTable(t);
  b.Build().WriteTo(file.path());
  const auto db = file.folder() / "reals.sqlite";
  ASSERT_TRUE(testing::ExportFile(file.path(), ExportFormat::kSqlite, db).finished);
  EXPECT_EQ(testing::SqliteOutput(db, "select Id, typeof(R), R, R = 0.15, F = 0.1 from Measures where Id = 1"),
            "1|real|0.15|1|1\n");
  EXPECT_EQ(testing::SqliteOutput(db, "select R = 16777216, F = 0.30000000000000004 from Measures where Id = 2"), "1|1\n");
  EXPECT_EQ(testing::SqliteOutput(db, "select R = -3.4028235e38, F = 1e-300 from Measures where Id = 3"), "1|1\n");
}

// Deleted rows brought back beside the rows that replaced them repeat a
// key, and a damaged row may miss one: every row is kept, the table loses
// the key it breaks and says so. Without deleted rows, every key stays.
TEST(SqliteExport, RowsThatBreakAKeyAreKeptAndTheKeyLeftOut) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  TempFile file("rsvp.mdf");
  CatalogBuilder b;
  TableDef dinners;
  dinners.name = "Dinners";
  dinners.columns = {IntColumn("Id", false)};
  dinners.rows = {{IntValue(1)}, {IntValue(2)}};
  dinners.ghostRows = {{IntValue(2)}};
  dinners.primaryKey = {0};
  b.AddTable(dinners);
  TableDef rsvp;
  rsvp.name = "Rsvp";
  rsvp.columns = {IntColumn("Id", false), IntColumn("DinnerId", false), VarcharColumn("Who", 20, false)};
  rsvp.rows = {{IntValue(1), IntValue(1), TextValue("a")}, {IntValue(2), IntValue(2), TextValue("b")}};
  rsvp.ghostRows = {{IntValue(2), IntValue(2), TextValue("b")}, {Null(), IntValue(1), Null()}};
  rsvp.primaryKey = {0};
  rsvp.uniqueKeys = {{"UQ_Rsvp_Who", {2}}};
  rsvp.foreignKeys = {{"FK_Rsvp_Dinners", {1}, "Dinners", {0}}};
  b.AddTable(rsvp);
  b.Build().WriteTo(file.path());
  auto shell = [&](const std::filesystem::path& db, const std::string& sql) { return testing::SqliteOutput(db, sql); };
  const std::string keys =
      "select group_concat(name || ':' || pk || \"notnull\", ' ') from pragma_table_info('Rsvp'); "
      "select name, \"unique\" from pragma_index_list('Rsvp'); "
      "select \"table\", \"from\" from pragma_foreign_key_list('Rsvp');";

  const auto kept = file.folder() / "kept.sqlite";
  ExportResult plain = testing::ExportFile(file.path(), ExportFormat::kSqlite, kept);
  ASSERT_TRUE(plain.finished) << plain.error;
  EXPECT_EQ(plain.tables[1].note, "");
  EXPECT_EQ(shell(kept, keys), "Id:11 DinnerId:01 Who:01\nUQ_Rsvp_Who|1\nDinners|DinnerId\n");

  const auto all = file.folder() / "all.sqlite";
  ExportResult deleted = testing::ExportFile(file.path(), ExportFormat::kSqlite, all, true);
  ASSERT_TRUE(deleted.finished) << deleted.error;
  EXPECT_EQ(deleted.ExitCode(), 0) << SummaryLine(deleted.tables[1]);
  EXPECT_EQ(deleted.tables[0].rows, 3);
  EXPECT_EQ(deleted.tables[0].note, "primary key left out: rows repeat or miss a key");
  EXPECT_EQ(deleted.tables[1].rows, 4);
  EXPECT_EQ(deleted.tables[1].note,
            "primary key left out: rows repeat or miss a key; NOT NULL left out: rows hold NULL where it is declared; "
            "index UQ_Rsvp_Who not unique: rows repeat its key");
  EXPECT_NE(SummaryLine(deleted.tables[1]).find("; primary key left out"), std::string::npos);
  EXPECT_EQ(shell(all, keys), "Id:00 DinnerId:00 Who:00 __deleted:00\nUQ_Rsvp_Who|0\nDinners|DinnerId\n");
  // The missing key stays missing (a rowid would have given it a number).
  EXPECT_EQ(shell(all, "select quote(Id), quote(Who), __deleted from Rsvp order by rowid"),
            "1|'a'|0\n2|'b'|0\n2|'b'|1\nNULL|NULL|1\n");
  EXPECT_EQ(shell(all, "select group_concat(Id || ':' || __deleted, ' ') from Dinners"), "1:0 2:0 2:1\n");
  EXPECT_EQ(shell(all, "pragma integrity_check"), "ok\n");
}

// A table keeps its own name unless another schema of the export holds it
// (then schema_table) or SQLite keeps it for itself; an index keeps its own
// name unless another index or a table has it (then table_index).
TEST(SqliteExport, NamesAreTheirOwnWhereTheyAreUnique) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  TempFile file("names.mdf");
  CatalogBuilder b;
  for (const auto& [schema, name, unique] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"x", "Items", "UQ_Code"}, {"y", "Items", "UQ_Code"}, {"dbo", "Orders", "UQ_Number"},
           {"dbo", "sqlite_stat1", "Orders"}}) {
    TableDef t;
    t.schema = schema;
    t.name = name;
    t.columns = {IntColumn("Id", false), IntColumn("Code")};
    t.rows = {{IntValue(1), IntValue(7)}};
    t.uniqueKeys = {{unique, {1}}};
    b.AddTable(t);
  }
  b.Build().WriteTo(file.path());
  const auto db = file.folder() / "names.sqlite";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSqlite, db);
  ASSERT_TRUE(result.finished) << result.error;
  EXPECT_EQ(testing::SqliteOutput(db, "select type, name, tbl_name from sqlite_master order by type desc, name"),
            "table|Orders|Orders\ntable|dbo_sqlite_stat1|dbo_sqlite_stat1\ntable|x_Items|x_Items\ntable|y_Items|y_Items\n"
            "index|UQ_Number|Orders\nindex|dbo_sqlite_stat1_Orders|dbo_sqlite_stat1\nindex|x_Items_UQ_Code|x_Items\n"
            "index|y_Items_UQ_Code|y_Items\n");
}

}  // namespace
}  // namespace pagewright
