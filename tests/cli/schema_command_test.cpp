// The schema command: the sql export's script without its rows, for every
// real file (the sql export is measured against the creation scripts by
// SqlRoundTrip and SchemaCorpus); with table names, those tables and their
// triggers; --tables-only, the CREATE TABLE and CREATE INDEX statements.
#include <gtest/gtest.h>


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
