// pagewright info on every real file of the corpus: name, version and
// collation as the manifest records them.
#include <gtest/gtest.h>


#include "pagestore/collation_table.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/cli_runner.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

using testing::RunPagewright;
using testing::ShellQuote;

// For each corpus file, info must print exactly four lines: name, version text, collation name and
// page count. The expected values come from the manifest.
TEST(InfoCommand, ReportsEveryCorpusFileAsItsManifestSays) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  // The collation table is loaded from the build directory and maps each collation id to an entry
  // whose `name` field is compared with the printed line.
  const CollationTable collations = LoadCollationTable(testing::BinaryDir());
  for (const auto& f : testing::CorpusFiles()) {
    SCOPED_TRACE(f.file);
    testing::CommandRun run = RunPagewright("info " + ShellQuote(f.path.string()));
    ASSERT_EQ(run.exitCode, 0);
    auto lines = testing::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "Database name: " + f.databaseName);
    EXPECT_EQ(lines[1], "Database version: " + f.versionText);
    auto collation = collations.find(f.collationId);
    ASSERT_NE(collation, collations.end()) << "collation id " << f.collationId << " not in collation.txt";
    EXPECT_EQ(lines[2], "Collation Type: " + collation->second.name);
    // The expected page count is the file size divided by the 8192-byte page size. For example, a
    // file of 3 MiB gives 384 pages.
    EXPECT_EQ(lines[3], "Pages: " + std::to_string(std::filesystem::file_size(f.path) / 8192));
  }
}

// 100 bytes is less than one page, so the file is rejected before anything is read. Standard
// output stays empty and standard error holds exactly one line with the path.
TEST(InfoCommand, NonDatabaseFileFailsWithOneLineNamingItsPath) {
  build::TempFile text(std::vector<uint8_t>(100, 'x'));
  testing::CommandRun run = RunPagewright("info " + ShellQuote(text.str()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err, "pagewright: " + text.str() + ": shorter than one 8192-byte page, not a database file\n");
  testing::CommandRun missing = RunPagewright("info /nonexistent/file.mdf");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "pagewright: /nonexistent/file.mdf: no such file\n");
}

// Files of SQL Server 2016 to 2022 are named and read like those of 2014:
// the same builder catalog under each boot version gives the same tables.
TEST(InfoCommand, NewerVersionsAreNamedAndRead) {
  // Each boot version number is paired with the version text info must print. The leading space is
  // part of the expected line.
  const std::pair<uint16_t, std::string> versions[] = {
      {782, " SQL Server 2014"}, {852, " SQL Server 2016"}, {869, " SQL Server 2017"},
      {904, " SQL Server 2019"}, {957, " SQL Server 2022"}};
  for (const auto& [version, text] : versions) {
    SCOPED_TRACE(version);
    build::CatalogBuilder b(false, version);
    build::TableDef t;
    t.name = "Kept";
    t.columns = {build::IntColumn("Id", false)};
    for (int i = 0; i < 5; ++i) t.rows.push_back({build::IntValue(i)});
    b.AddTable(t);
    // The same five-row table is built under each boot version. The run must both name the version
    // and read the rows.
    build::TempFile file(b.Build().Build());
    testing::CommandRun info = RunPagewright("info " + ShellQuote(file.str()));
    ASSERT_EQ(info.exitCode, 0);
    EXPECT_EQ(testing::SplitLines(info.out).at(1), "Database version: " + text);
    testing::CommandRun rows = RunPagewright("rows " + ShellQuote(file.str()) + " dbo.Kept --log-dir " +
                                             ShellQuote(file.folder().string()));
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    // The rows are Ids 0 to 4. Finding "\n4" shows the last row reached standard output at the
    // start of a line.
    EXPECT_NE(rows.out.find("\n4"), std::string::npos) << rows.out;
  }
}

TEST(InfoCommand, UnknownVersionAndCollationAreNamedSo) {
  // The boot page gives a version and a collation id that info does not know. The run must still
  // exit 0 and print the fallback text for both lines, while the name line is still read from the
  // boot page.
  build::DatabaseBuilder db(20);
  db.Boot({u"Odd", 600, 424242});
  build::PageBuilder sys(1, 16);
  sys.ObjectId(7);
  db.SetPage(16, sys);
  build::TempFile file(db.Build());
  testing::CommandRun run = RunPagewright("info " + ShellQuote(file.str()));
  ASSERT_EQ(run.exitCode, 0);
  auto lines = testing::SplitLines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Database version: Unknown SQL Version");
  EXPECT_EQ(lines[2], "Collation Type: Unknown Collation");
  EXPECT_EQ(lines[0], "Database name: Odd");
}

}  // namespace
}  // namespace pagewright
