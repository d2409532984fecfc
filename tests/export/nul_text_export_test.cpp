// Text holding U+0000, as applications that stored fixed-size buffers leave
// it ("你好" and 2,043 NULs in an nchar(2045)): kept whole by every writer
// and by the grid, each in its own form, and read back so.
#include <gtest/gtest.h>

#include "csv_reading.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/lob_builder.h"
#include "support/cli_runner.h"
#include "support/creation_script.h"
#include "support/json.h"

namespace pagewright {
namespace {

using namespace build;

constexpr int32_t kChinesePrcCiAs = 53284;  // code page 936
const std::string kHello = "\xE4\xBD\xA0\xE5\xA5\xBD";  // 你好

// "你好" and 2,043 NULs: 2,045 characters.
std::string Buffer() { return kHello + std::string(2043, '\0'); }
// Row 3's texts, a quote among the NULs; row 4's, longer than the 4,000
// characters a T-SQL concatenation keeps unless it is nvarchar(max).
const std::string kQuoted = std::string("it's\0\0here", 10);
// A std::string built from a char pointer alone ends at the first NUL, so kQuoted and kShort pass
// their lengths (10 and 3 bytes) to keep the NULs.
const std::string kShort = std::string("a\0b", 3);
// 4,502 characters ("A", 4,500 NULs, "B"), which puts row 4 past the 4,000 limit and forces the
// nvarchar(max) form the T-SQL test looks for.
std::string Long() { return "A" + std::string(4500, '\0') + "B"; }

// Buffers (nvarchar, varchar under a Chinese collation, a long varchar),
// FixedBuffers (nchar) and Documents (text and ntext behind text pointers),
// each holding "你好" and NULs.
void WriteBuffersDatabase(const TempFile& file) {
  LobStore lob(200);  // text pages past the catalog's
  CatalogBuilder b;
  TableDef t;
  t.name = "Buffers";
  ColumnSpec vc = VarcharColumn("Vc", 2047);
  vc.collationId = kChinesePrcCiAs;
  // Texts and ExpectedBuffers leave out Id and list Nv, Vc, Long in this order, which is why the
  // T-SQL test reads each value at c + 1.
  t.columns = {IntColumn("Id", false), NvarcharColumn("Nv", 2045), vc, VarcharColumn("Long", 8000)};
  Bytes gbk = {0xC4, 0xE3, 0xBA, 0xC3};  // 你好 in code page 936
  // Pads the four code-page bytes with 2,043 zero bytes, filling Vc's 2,047. Decoded under the
  // collation they must give Buffer(): 6 UTF-8 bytes then 2,043 NULs, 2,049 bytes.
  gbk.resize(4 + 2043, 0);
  const Bytes utf16 = Utf16(u"你好" + std::u16string(2043, u'\0'));
  // Each row fills the columns that are not NULL in the matching row of ExpectedBuffers. Row 2's
  // Vc goes in as raw code-page bytes, so it is decoded through the collation and not taken as
  // text.
  t.rows = {{IntValue(1), UnicodeValue(u"你好" + std::u16string(2043, u'\0')), Null(), Null()},
            {IntValue(2), Null(), RawValue(gbk), Null()},
            {IntValue(3), UnicodeValue(std::u16string(u"it's\0\0here", 10)), TextValue(kShort), Null()},
            {IntValue(4), Null(), Null(), TextValue(Long())}};
  b.AddTable(t);
  TableDef fixed;
  fixed.name = "FixedBuffers";
  fixed.columns = {IntColumn("Id", false), NcharColumn("Nc", 2045)};
  fixed.rows = {{IntValue(1), UnicodeValue(u"你好" + std::u16string(2043, u'\0'))}};
  b.AddTable(fixed);
  TableDef documents;
  documents.name = "Documents";
  // Body gets the same collation as Vc so its code-page bytes decode to the same text. Note is
  // ntext and holds the UTF-16 form.
  ColumnSpec body = TypedColumn("Body", kSqlText, 16);
  body.collationId = kChinesePrcCiAs;
  documents.columns = {IntColumn("Id", false), body, TypedColumn("Note", kSqlNtext, 16)};
  // Both pointers lead to the same bytes as rows 1 and 2 of Buffers, so the CSV test expects
  // Buffer() in both fields.
  documents.rows = {{IntValue(1), ComplexValue(lob.TextPointerTo(gbk, 700)), ComplexValue(lob.TextPointerTo(utf16, 900))}};
  b.AddTable(documents);
  DatabaseBuilder db = b.Build();
  // The text pointers refer to pages of the LOB store, so its pages go into the built database
  // before the file is written.
  lob.WriteInto(db);
  db.WriteTo(file.path());
}

// The texts each row of Buffers holds: Nv, Vc, Long (nullopt: NULL).
using Texts = std::vector<std::optional<std::string>>;
std::vector<Texts> ExpectedBuffers() {
  return {{Buffer(), std::nullopt, std::nullopt},
          {std::nullopt, Buffer(), std::nullopt},
          {kQuoted, kShort, std::nullopt},
          {std::nullopt, std::nullopt, Long()}};
}

// Upper-case hex of the raw bytes, matching sqlite's hex(), so NUL bytes can be compared and shown
// in failure messages.
std::string Hex(const std::string& text) {
  return testing::UpperHex(std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(NulText, CsvWritesTheCharacterAsItIs) {
  TempFile file("buffers.mdf");
  WriteBuffersDatabase(file);
  const auto folder = file.folder() / "csv";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kCsv, folder);
  ASSERT_TRUE(result.finished) << result.error;
  EXPECT_EQ(result.ExitCode(), 0);
  // The NULs reach the CSV as raw bytes and the field is not quoted: it holds no comma, double
  // quote, CR or LF. The nchar value is already 2,045 characters, so nothing is padded.
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.FixedBuffers.csv"), "Id,Nc\r\n1," + Buffer() + "\r\n");
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Documents.csv"),
            "Id,Body,Note\r\n1," + Buffer() + "," + Buffer() + "\r\n");
  // NULL cells are empty fields. Row 3's apostrophe needs no CSV quoting either.
  EXPECT_EQ(testing::ReadWholeFile(folder / "dbo.Buffers.csv"),
            "Id,Nv,Vc,Long\r\n1," + Buffer() + ",,\r\n2,," + Buffer() + ",\r\n3," + kQuoted + "," + kShort + ",\r\n4,,," +
                Long() + "\r\n");
}

TEST(NulText, JsonLinesEscapeIt) {
  TempFile file("buffers.mdf");
  WriteBuffersDatabase(file);
  const auto folder = file.folder() / "jsonl";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kJsonl, folder);
  ASSERT_TRUE(result.finished) << result.error;
  const std::string text = testing::ReadWholeFile(folder / "dbo.Buffers.jsonl");
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("\"Nv\":\"" + kHello + "\\u0000\\u0000"), std::string::npos);
  const auto lines = testing::SplitLines(text);
  const std::vector<Texts> want = ExpectedBuffers();
  // One line per row, in Id order 1 to 4, which the loop relies on when it indexes want by line.
  ASSERT_EQ(lines.size(), want.size());
  for (size_t r = 0; r < lines.size(); ++r) {
    const auto row = testing::ParseJson(lines[r]);
    const char* names[] = {"Nv", "Vc", "Long"};
    for (size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(std::to_string(r) + " " + names[c]);
      // A NULL must come back as JSON null, not as an empty string.
      EXPECT_EQ(row[names[c]].IsNull(), !want[r][c].has_value());
      if (want[r][c]) EXPECT_EQ(row[names[c]].string, *want[r][c]);
    }
  }
}

TEST(NulText, SqliteStoresTheWholeLength) {
  if (!testing::HaveSqliteShell()) GTEST_SKIP() << "no sqlite3 shell";
  TempFile file("buffers.mdf");
  WriteBuffersDatabase(file);
  const auto db = file.folder() / "buffers.sqlite";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSqlite, db);
  ASSERT_TRUE(result.finished) << result.error;
  // length() of a text stops at its first NUL; the length of its bytes and
  // the bytes themselves do not.
  std::string want;
  for (const Texts& row : ExpectedBuffers()) {
    for (const auto& text : row)
      want += text ? std::to_string(text->size()) + "|" + Hex(*text) + "|" : "||";
    // The row's last '|' becomes the line end. Row 4 gives "||||4502|41…42\n".
    want.back() = '\n';
  }
  EXPECT_EQ(testing::SqliteOutput(db, "SELECT length(CAST(Nv AS BLOB)), hex(Nv), length(CAST(Vc AS BLOB)), hex(Vc), "
                                      "length(CAST(Long AS BLOB)), hex(Long) FROM Buffers ORDER BY Id"),
            want);
  // typeof must be text, not blob, while its byte length is still the whole 2,049 bytes.
  EXPECT_EQ(testing::SqliteOutput(db, "SELECT typeof(Nc), length(CAST(Nc AS BLOB)) FROM FixedBuffers"),
            "text|" + std::to_string(Buffer().size()) + "\n");
}

TEST(NulText, TsqlWritesNcharZeroRuns) {
  TempFile file("buffers.mdf");
  WriteBuffersDatabase(file);
  const auto sql = file.folder() / "buffers.sql";
  ExportResult result = testing::ExportFile(file.path(), ExportFormat::kSql, sql);
  ASSERT_TRUE(result.finished) << result.error;
  const std::string text = testing::ReadWholeFile(sql);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // The NUL run is written as REPLICATE(NCHAR(0), n) next to an N'' literal, so the script holds
  // no raw NUL.
  EXPECT_NE(text.find("(1, N'" + kHello + "' + REPLICATE(NCHAR(0), 2043), NULL, NULL)"), std::string::npos);
  // The apostrophe is doubled. A run of two NULs uses REPLICATE and a single one a bare NCHAR(0).
  EXPECT_NE(text.find("(3, N'it''s' + REPLICATE(NCHAR(0), 2) + N'here', N'a' + NCHAR(0) + N'b', NULL)"),
            std::string::npos);
  // The empty max literal and the cast NCHAR(0) make the whole concatenation nvarchar(max), so its
  // 4,502 characters are not cut.
  EXPECT_NE(text.find("CAST(N'' AS nvarchar(max)) + N'A' + REPLICATE(CAST(NCHAR(0) AS nvarchar(max)), 4500) + N'B'"),
            std::string::npos);
  // Read back, every value is the text it was.
  const auto script = testing::ParseCreationScript(text);
  const auto rows = script.InsertsInto("dbo.Buffers");
  const std::vector<Texts> want = ExpectedBuffers();
  ASSERT_EQ(rows.size(), want.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(std::to_string(r) + " " + std::to_string(c));
      // Index 0 is Id, so column c of Texts is value c + 1.
      const testing::ScriptLiteral& v = rows[r]->values.at(c + 1);
      EXPECT_EQ(v.kind, want[r][c] ? testing::LiteralKind::kString : testing::LiteralKind::kNull);
      if (want[r][c]) EXPECT_EQ(v.text, *want[r][c]);
    }
  }
  const auto fixed = script.InsertsInto("dbo.FixedBuffers");
  ASSERT_EQ(fixed.size(), 1u);
  // The nchar row must read back as all 2,045 characters, trailing NULs included.
  EXPECT_EQ(fixed[0]->values.at(1).text, Buffer());
}

TEST(NulText, TheGridShowsItWhole) {
  TempFile file("buffers.mdf");
  WriteBuffersDatabase(file);
  const testing::CommandRun run = testing::RunPagewright("rows " + testing::ShellQuote(file.str()) + " FixedBuffers");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The header is searched for after a line end, since the output has text before it. On failure
  // the first 80 bytes are shown in hex, because NULs would not print.
  EXPECT_NE(run.out.find("\r\nId,Nc\r\n1," + Buffer() + "\r\n"), std::string::npos) << Hex(run.out.substr(0, 80));
}

}  // namespace
}  // namespace pagewright
