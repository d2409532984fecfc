// Every table of every real file through the CSV and SQLite exports: the row
// count its manifest records, read back from the CSV files and from the
// sqlite3 shell's count(*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "csv_reading.h"
#include "support/builder/database_builder.h"

namespace pagewright {
namespace {

using testing::CorpusFiles;

// The sqlite3 shell's output for one statement, without its last line end.
std::string SqliteShell(const std::filesystem::path& file, const std::string& sql) {
  // SqliteOutput folds the shell's error stream into the string, so a failing query comes back as
  // its message and fails the comparison with a count instead of reading as empty.
  std::string out = testing::SqliteOutput(file, sql);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string CsvName(const std::string& table) { return table + ".csv"; }

TEST(CorpusExport, CsvFilesHoldEveryRowTheManifestCounts) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : CorpusFiles()) {
    SCOPED_TRACE(f.file);
    build::TempFile out("unused");
    const auto folder = out.folder() / "csv";
    ExportResult result = testing::ExportFile(f.path, ExportFormat::kCsv, folder);
    ASSERT_TRUE(result.finished) << result.error;
    EXPECT_EQ(result.ExitCode(), 0);
    EXPECT_EQ(result.tables.size(), f.tables.size());
    // Tables the manifest lists under rowsAmbiguous still have their files, quoting and field
    // counts checked; only their row count is skipped, at the continue below.
    const auto& ambiguous = f.raw["rowsAmbiguous"];
    for (const auto& [table, expected] : f.tables) {
      SCOPED_TRACE(table);
      const auto path = folder / CsvName(table);
      ASSERT_TRUE(std::filesystem::exists(path));
      bool wellFormed = false;
      // ParseCsv clears wellFormed on an unterminated quote, a bare quote inside an unquoted
      // field, or a record that ends in anything but CRLF.
      const auto records = testing::ParseCsv(testing::ReadWholeFile(path), &wellFormed);
      EXPECT_TRUE(wellFormed);
      ASSERT_FALSE(records.empty()) << "no header line";
      // A comma or line end in a value left unquoted would shift the later fields, so every record
      // must have the header's field count.
      for (const auto& r : records) EXPECT_EQ(r.size(), records[0].size()) << "a record with another field count";
      if (ambiguous.Find(table) != nullptr) continue;
      // The first record is the header, so one is taken off before comparing with the manifest's
      // row count.
      EXPECT_EQ(static_cast<long long>(records.size()) - 1, expected);
    }
    // Nothing but the tables' files: no temporary file left behind.
    size_t files = 0;
    // With one file per table, any other entry in the folder makes the count exceed the table
    // count and fails its extension check if it is not a .csv.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      ++files;
      EXPECT_EQ(e.path().extension(), ".csv") << e.path();
    }
    EXPECT_EQ(files, f.tables.size());
  }
}

// The SQLite name of a manifest table ("dbo.Orders"): its own name where no
// other schema of the file holds it, else "schema_table".
std::string SqliteName(const testing::CorpusFile& f, const std::string& table) {
  // The name after the first dot is lower-cased, so "dbo.Orders" and "sales.orders" collide. A
  // name with no dot gives npos + 1 = 0 and is taken whole.
  const auto bare = [](const std::string& name) { return AsciiLower(name.substr(name.find('.') + 1)); };
  // The count includes the table itself, so 1 means no other schema holds the name.
  const auto holders = std::count_if(f.tables.begin(), f.tables.end(), [&](const auto& t) { return bare(t.first) == bare(table); });
  std::string name = holders > 1 ? table : table.substr(table.find('.') + 1);
  // Only the first dot is replaced: with both "dbo.Orders" and "sales.Orders" present, this one
  // becomes dbo_Orders.
  if (holders > 1) name[table.find('.')] = '_';
  std::string quoted = "\"";
  // Embedded double quotes are doubled, so a"b is queried as "a""b".
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

TEST(CorpusExport, SqliteTablesGoByTheirOwnNamesAndHoldTheManifestsRows) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  // Without the shell, the output is the shell's own error text and not "1", so the whole test is
  // skipped.
  if (SqliteShell("/dev/null", "select 1") != "1") GTEST_SKIP() << "the sqlite3 shell is not installed";
  for (const auto& f : CorpusFiles()) {
    SCOPED_TRACE(f.file);
    build::TempFile out("unused");
    const auto file = out.folder() / "export.sqlite";
    ExportResult result = testing::ExportFile(f.path, ExportFormat::kSqlite, file);
    ASSERT_TRUE(result.finished) << result.error;
    EXPECT_EQ(result.ExitCode(), 0);
    for (const auto& t : result.tables) EXPECT_EQ(t.note, "") << t.name << ": every key the catalog declares holds";
    EXPECT_EQ(SqliteShell(file, "pragma integrity_check"), "ok");
    // The number of tables in sqlite_master must equal the manifest's, so the export made no extra
    // table and dropped none.
    EXPECT_EQ(SqliteShell(file, "select count(*) from sqlite_master where type = 'table'"), std::to_string(f.tables.size()));
    const auto& ambiguous = f.raw["rowsAmbiguous"];
    for (const auto& [table, expected] : f.tables) {
      if (ambiguous.Find(table) != nullptr) continue;
      EXPECT_EQ(SqliteShell(file, "select count(*) from " + SqliteName(f, table)), std::to_string(expected)) << table;
    }
  }
}

TEST(CorpusExport, ShowDeletedMarksTheManifestsGhostRows) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : CorpusFiles()) {
    SCOPED_TRACE(f.file);
    build::TempFile out("unused");
    const auto folder = out.folder() / "csv";
    // The last argument turns on showDeleted, which adds a final __deleted column set to "1" on
    // ghost rows.
    ExportResult result = testing::ExportFile(f.path, ExportFormat::kCsv, folder, true);
    ASSERT_TRUE(result.finished) << result.error;
    const auto& ambiguous = f.raw["rowsAmbiguous"];
    for (const auto& [table, expected] : f.tables) {
      const auto records = testing::ParseCsv(testing::ReadWholeFile(folder / CsvName(table)));
      ASSERT_FALSE(records.empty());
      ASSERT_EQ(records[0].back().text, "__deleted");
      long long deleted = 0;
      // The comparison gives a bool, so each marked row adds exactly 1.
      for (size_t i = 1; i < records.size(); ++i) deleted += records[i].back().text == "1";
      const long long ghosts = f.raw["ghostRowsByTable"][table].AsInt();
      EXPECT_EQ(deleted, ghosts) << table;
      if (ambiguous.Find(table) == nullptr) {
        // With deleted rows shown, the file holds the live rows the manifest counts plus every
        // ghost row.
        EXPECT_EQ(static_cast<long long>(records.size()) - 1, expected + ghosts) << table;
      }
    }
  }
}

// --only-deleted writes exactly the rows --show-deleted marks deleted.
TEST(CorpusExport, OnlyDeletedWritesTheManifestsGhostRowsAlone) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : CorpusFiles()) {
    SCOPED_TRACE(f.file);
    build::TempFile out("unused");
    ExportSettings settings;
    settings.format = ExportFormat::kCsv;
    settings.output = (out.folder() / "csv").string();
    // showDeleted is left false, yet the header must still end in __deleted, as checked below.
    settings.onlyDeleted = true;
    ExportResult result = testing::ExportFile(f.path, settings);
    ASSERT_TRUE(result.finished) << result.error;
    for (const auto& [table, rows] : f.tables) {
      const auto records = testing::ParseCsv(testing::ReadWholeFile(out.folder() / "csv" / CsvName(table)));
      ASSERT_FALSE(records.empty());
      ASSERT_EQ(records[0].back().text, "__deleted");
      // No rowsAmbiguous skip is made here: every table's file must hold exactly its manifest
      // ghost count.
      EXPECT_EQ(static_cast<long long>(records.size()) - 1, f.raw["ghostRowsByTable"][table].AsInt()) << table;
      for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].back().text, "1") << table;
    }
  }
}

}  // namespace
}  // namespace pagewright
