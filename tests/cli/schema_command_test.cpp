// The schema command: the sql export's script without its rows, for every
// real file; read back, the tables, keys, indexes, foreign keys and modules
// of the creation scripts; with table names, those tables and their
// triggers; --tables-only, the CREATE TABLE and CREATE INDEX statements.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "export/script_indexes.h"
#include "support/cli_runner.h"
#include "support/corpus.h"
#include "support/creation_script.h"

namespace pagewright {
namespace {

using testing::RunPagewright;
using testing::ShellQuote;

// The batches of a script (each up to its GO line) but those that insert
// rows, and without the first batch (the export's header) or first line
// (the schema's header).
std::string WithoutRows(const std::string& script, bool dropFirstBatch) {
  std::string out, batch;
  bool first = true;
  for (const std::string& line : testing::SplitLines(script)) {
    batch += line + "\n";
    if (line != "GO") continue;
    const bool rows = batch.rfind("INSERT INTO ", 0) == 0 || batch.rfind("SET IDENTITY_INSERT ", 0) == 0;
    if (!rows && !(first && dropFirstBatch)) out += batch;
    first = false;
    batch.clear();
  }
  if (!dropFirstBatch) out.erase(0, out.find('\n') + 1);
  return out + batch;
}

TEST(SchemaCommand, IsTheSqlExportWithoutItsRows) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : testing::CorpusFiles()) {
    SCOPED_TRACE(f.file);
    const auto schema = RunPagewright("schema " + ShellQuote(f.path.string()));
    ASSERT_EQ(schema.exitCode, 0) << schema.err;
    EXPECT_EQ(schema.out.rfind("-- Written by Korvane Pagewright: the schema of the recovered tables", 0), 0u);
    const auto sql = RunPagewright("export " + ShellQuote(f.path.string()) + " --format sql --output -");
    ASSERT_EQ(sql.exitCode, 0) << sql.err;
    EXPECT_EQ(WithoutRows(schema.out, false), WithoutRows(sql.out, true));
    EXPECT_EQ(schema.out.find("GO\nINSERT INTO "), std::string::npos);
  }
}

// Read back with the creation scripts' reader, the schema declares the
// scripts' tables (columns, types, NULL, identity, primary key), foreign
// keys, indexes and modules, and what the files hold beside them: the
// system views of SQL Server 2000 and a procedure of aspnetdb's own setup.
TEST(SchemaCommand, DeclaresWhatTheCreationScriptsDo) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto dir = testing::CorpusDir();
  using Names = std::set<std::string>;
  for (const auto& [mdf, scriptFile, moreTables, moreModules] :
       {std::tuple{"539_Rishab061_NORTHWND.MDF", "539_Rishab061_NORTHWND.sql", Names{},
                   Names{"dbo.sysconstraints", "dbo.syssegments"}},
        std::tuple{"655_sampledbs_northwnd.mdf", "655_sampledbs_northwnd.sql", Names{}, Names{}},
        std::tuple{"611_Tractis_aspnet_demo_aspnetdb.mdf", "611_Tractis_aspnet_demo_aspnetdb.sql", Names{},
                   Names{"dbo.aspnet_Setup_RestorePermissions"}}}) {
    SCOPED_TRACE(mdf);
    if (!std::filesystem::exists(dir / mdf)) continue;
    const std::string scriptText = testing::ReadScriptText(dir / scriptFile);
    const auto want = testing::ParseCreationScript(scriptText);
    const auto run = RunPagewright("schema " + ShellQuote((dir / mdf).string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto got = testing::ParseCreationScript(run.out);
    Names gotTables, wantTables = moreTables;
    for (const auto& t : got.tables) gotTables.insert(t.name);
    for (const auto& t : want.tables) wantTables.insert(t.name);
    EXPECT_EQ(gotTables, wantTables);
    for (const auto& t : want.tables) {
      SCOPED_TRACE(t.name);
      const testing::ScriptTable* back = got.Table(t.name);
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(back->columns.size(), t.columns.size());
      for (size_t c = 0; c < t.columns.size(); ++c) {
        const auto& a = back->columns[c];
        const auto& b = t.columns[c];
        EXPECT_EQ(std::tie(a.name, a.typeText, a.nullable, a.identity), std::tie(b.name, b.typeText, b.nullable, b.identity));
      }
      EXPECT_EQ(back->primaryKey, t.primaryKey);
      std::map<std::vector<std::string>, std::string> wantKeys, gotKeys;
      for (const auto& fk : t.foreignKeys) wantKeys[fk.columns] = fk.referencedTable;
      for (const auto& fk : back->foreignKeys) gotKeys[fk.columns] = fk.referencedTable;
      EXPECT_EQ(gotKeys, wantKeys);
    }
    EXPECT_EQ(testing::IndexesOf(run.out), testing::IndexesOf(scriptText));
    Names wantModules = moreModules, gotModules;
    for (const auto& m : want.modules) wantModules.insert(m.name);
    for (const auto& m : got.modules) gotModules.insert(m.name);
    EXPECT_EQ(gotModules, wantModules);
  }
}

TEST(SchemaCommand, NamedTablesBringTheirTriggersAndTablesOnlyTheTableStatements) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto mdf = testing::CorpusDir() / "661_EugeneSu0515_t4CodeTemplate_AdventureWorksLT2008_Data.mdf";
  if (!std::filesystem::exists(mdf)) GTEST_SKIP();
  const auto named = RunPagewright("schema " + ShellQuote(mdf.string()) + " SalesOrderHeader");
  ASSERT_EQ(named.exitCode, 0) << named.err;
  const auto script = testing::ParseCreationScript(named.out);
  ASSERT_EQ(script.tables.size(), 1u);
  EXPECT_EQ(script.tables[0].name, "SalesLT.SalesOrderHeader");
  EXPECT_EQ(script.tables[0].foreignKeys.size(), 3u);
  ASSERT_EQ(script.modules.size(), 1u);
  EXPECT_EQ(script.modules[0].name, "SalesLT.uSalesOrderHeader");
  EXPECT_EQ(named.out.find("IF SCHEMA_ID(N'SalesLT') IS NULL EXEC(N'CREATE SCHEMA [SalesLT]');\nGO\nCREATE TABLE"),
            named.out.find('\n') + 1);

  const auto tablesOnly = RunPagewright("schema " + ShellQuote(mdf.string()) + " SalesOrderHeader --tables-only");
  ASSERT_EQ(tablesOnly.exitCode, 0) << tablesOnly.err;
  EXPECT_EQ(tablesOnly.out.rfind("CREATE TABLE [SalesLT].[SalesOrderHeader] (\n", 0), 0u);
  EXPECT_NE(tablesOnly.out.find(");\nCREATE NONCLUSTERED INDEX [IX_SalesOrderHeader_CustomerID] ON "
                                "[SalesLT].[SalesOrderHeader] ([CustomerID]);\n"),
            std::string::npos);
  for (const char* absent : {"GO\n", "ALTER TABLE", "TRIGGER", "SCHEMA"})
    EXPECT_EQ(tablesOnly.out.find(absent), std::string::npos) << absent;
}

}  // namespace
}  // namespace pagewright
