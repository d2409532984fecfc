// The CREATE TABLE of the sql export and of `schema` gives every character
// column its collation, so that text of the column's code page survives a
// server whose default collation is another; an id collation.txt does not
// know is said in a comment, never guessed.
#include <gtest/gtest.h>

#include <regex>

#include "csv_reading.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/cli_runner.h"

namespace pagewright {
namespace {

using namespace build;

constexpr int32_t kChinesePrcCiAs = 53284;
constexpr int32_t kUnknownCollation = 12345;

void WriteUsersDatabase(const TempFile& file) {
  CatalogBuilder b;
  TableDef t;
  t.name = "Users";
  std::vector<ColumnSpec> chinese = {VarcharColumn("Role", 50), CharColumn("Code", 4), TypedColumn("Bio", kSqlText, 16),
                                     NvarcharColumn("Display", 20), NcharColumn("Tag", 2),
                                     TypedColumn("Notes", kSqlNtext, 16)};
  for (auto& c : chinese) c.collationId = kChinesePrcCiAs;
  ColumnSpec odd = VarcharColumn("Odd", 10);
  odd.collationId = kUnknownCollation;
  t.columns = {IntColumn("Id", false)};
  t.columns.insert(t.columns.end(), chinese.begin(), chinese.end());
  t.columns.push_back(odd);
  // 超级管理员 in code page 936.
  t.rows = {{IntValue(1), RawValue({0xB3, 0xAC, 0xBC, 0xB6, 0xB9, 0xDC, 0xC0, 0xED, 0xD4, 0xB1}), Null(), Null(),
             Null(), Null(), Null(), Null()}};
  b.AddTable(t);
  b.Build().WriteTo(file.path());
}

TEST(CollationScript, EveryCharacterColumnNamesItsCollation) {
  TempFile file("users.mdf");
  WriteUsersDatabase(file);
  const auto sql = file.folder() / "users.sql";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSql, sql);
  ASSERT_TRUE(result.finished) << result.error;
  const std::string text = testing::ReadWholeFile(sql);
  const std::string create =
      "-- [Odd] declared without COLLATE: its collation id 12345 is not in collation.txt.\n"
      "CREATE TABLE [dbo].[Users] (\n"
      "  [Id] int NOT NULL,\n"
      "  [Role] varchar(50) COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Code] char(4) COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Bio] text COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Display] nvarchar(20) COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Tag] nchar(2) COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Notes] ntext COLLATE Chinese_PRC_CI_AS NULL,\n"
      "  [Odd] varchar(10) NULL\n"
      ");\n";
  EXPECT_NE(text.find(create), std::string::npos) << text;
  EXPECT_NE(text.find("(1, N'超级管理员', NULL, NULL, NULL, NULL, NULL, NULL)"), std::string::npos) << text;

  // `schema` prints the same statement.
  const testing::CommandRun schema = testing::RunPagewright("schema " + testing::ShellQuote(file.str()) + " Users");
  ASSERT_EQ(schema.exitCode, 0) << schema.err;
  EXPECT_NE(schema.out.find(create), std::string::npos) << schema.out;
}

// A real file of a Danish site: every character column in the database's
// collation, Danish_Norwegian_CI_AS (id 53253), and nothing else is
// declared with one.
TEST(CollationScript, CoffeebreakColumnsAreDanish) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const auto mdf = testing::CorpusDir() / "655_Coffeebreak_Database_Current.mdf";
  if (!std::filesystem::exists(mdf)) GTEST_SKIP() << mdf << " not in the corpus";
  build::TempFile out("unused");
  const auto sql = out.folder() / "coffee.sql";
  ExportResult result = testing::ExportFile(mdf, ExportFormat::kSql, sql);
  ASSERT_TRUE(result.finished) << result.error;
  EXPECT_EQ(result.ExitCode(), 0);
  const std::string text = testing::ReadWholeFile(sql);
  EXPECT_NE(text.find("  [user_username] varchar(128) COLLATE Danish_Norwegian_CI_AS NOT NULL,\n"), std::string::npos);
  const std::regex column(R"(\n  \[[^\]]+\] ([a-z]+)(\([^)]*\))?( COLLATE (\w+))?)");
  int character = 0;
  for (std::sregex_iterator m(text.begin(), text.end(), column), end; m != end; ++m) {
    const std::string type = (*m)[1];
    const bool isCharacter = type == "char" || type == "varchar" || type == "text" || type == "nchar" ||
                             type == "nvarchar" || type == "ntext";
    SCOPED_TRACE(m->str());
    EXPECT_EQ((*m)[4].matched, isCharacter);
    if (isCharacter) {
      EXPECT_EQ((*m)[4].str(), "Danish_Norwegian_CI_AS");
      ++character;
    }
  }
  EXPECT_EQ(character, 14);
  EXPECT_EQ(text.find("without COLLATE"), std::string::npos);
}

}  // namespace
}  // namespace pagewright
