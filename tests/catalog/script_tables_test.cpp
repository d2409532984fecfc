// The tables a creation script declares: the reader on the forms scripts
// take, and, on every real file that has its creation script beside it, the
// layout derived from the script equal to the catalog's layout of the same
// table column for column.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalog/creation_layout.h"
#include "catalog/object_details.h"
#include "catalog/script_tables.h"
#include "catalog/table_layouts.h"
#include "pagestore/collation_table.h"
#include "pagestore/text_codec.h"
#include "records/value_format.h"
#include "support/corpus.h"
#include "support/read_fixture.h"

namespace pagewright {
namespace {

const ScriptTable* Find(const std::vector<ScriptTable>& tables, const std::string& name) {
  for (const ScriptTable& t : tables)
    if (t.QualifiedName() == name) return &t;
  return nullptr;
}

// A script in generated form: bracketed names, GO batch separators, CRLF line ends, a constraint
// inside the column list and a later ALTER TABLE that adds a foreign key but no column.
TEST(ScriptTables, ReadsSsmsFormWithBracketsBatchesAndConstraints) {
  const std::string text =
      "/****** Object:  Table [dbo].[Orders]    Script Date: 01/01/2010 ******/\r\n"
      "SET ANSI_NULLS ON\r\nGO\r\n"
      "CREATE TABLE [dbo].[Orders](\r\n"
      "\t[OrderID] [int] IDENTITY(10248,1) NOT FOR REPLICATION NOT NULL,\r\n"
      "\t[CustomerID] [nchar](5) COLLATE SQL_Latin1_General_CP1_CI_AS NULL,\r\n"
      "\t[Freight] [money] NULL CONSTRAINT [DF_Orders_Freight]  DEFAULT ((0)),\r\n"
      "\t[Note] [nvarchar](max) NULL,\r\n"
      "\t[Total] AS ([Freight]*(2)) PERSISTED,\r\n"
      "\t[Half] AS ([Freight]/(2)),\r\n"
      " CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED \r\n(\r\n\t[OrderID] ASC\r\n)WITH (PAD_INDEX = OFF) ON [PRIMARY]\r\n"
      ") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]\r\nGO\r\n"
      "ALTER TABLE [dbo].[Orders]  WITH NOCHECK ADD  CONSTRAINT [FK_x] FOREIGN KEY([CustomerID]) REFERENCES [dbo].[C] ([ID])\r\nGO\r\n";
  // The CREATE TABLE inside the leading block comment is not read, so one table results.
  const std::vector<ScriptTable> tables = ReadScriptTables(text);
  ASSERT_EQ(tables.size(), 1u);
  const ScriptTable& t = tables[0];
  EXPECT_EQ(t.QualifiedName(), "dbo.Orders");
  // There are six columns, not seven: the PRIMARY KEY constraint in the list and the foreign key
  // added by ALTER TABLE add none.
  ASSERT_EQ(t.columns.size(), 6u);
  // The identity clause is kept as lowercased text, with its seed and increment.
  EXPECT_EQ(t.columns[0].identity, "identity(10248,1)");
  EXPECT_TRUE(t.columns[0].notForReplication);
  EXPECT_FALSE(t.columns[0].nullable);
  // nchar(5) takes two bytes per character: 5 * 2 = 10.
  EXPECT_EQ(t.columns[1].maxLength, 10);
  EXPECT_EQ(t.columns[1].collation, "SQL_Latin1_General_CP1_CI_AS");
  EXPECT_EQ(t.columns[2].systemTypeId, 60);
  // nvarchar(max) has no fixed limit and reads as -1.
  EXPECT_EQ(t.columns[3].maxLength, -1);
  // Both AS columns are computed; only the one marked PERSISTED is persisted.
  EXPECT_TRUE(t.columns[4].computed && t.columns[4].persisted);
  EXPECT_TRUE(t.columns[5].computed && !t.columns[5].persisted);
}

// Hand-written forms: lowercase keywords, double-quoted names, a name with a space and no schema
// (dbo is assumed), alias types from both sp_addtype and CREATE TYPE, standard type spellings, and
// line and block comments.
TEST(ScriptTables, ReadsHandWrittenFormsQuotesAndAliasTypes) {
  const std::string text =
      "-- a comment with CREATE TABLE fake (x int) inside\n"
      "EXEC sp_addtype N'Flag', N'bit', N'NOT NULL'\n"
      "CREATE TYPE dbo.Name FROM nvarchar(50) NULL;\n"
      "create table \"Order Details\" (id int primary key, \"name\" Name, done Flag,\n"
      "  price decimal(10, 2) default 0 check (price >= 0), /* ( unbalanced in a comment */\n"
      "  ratio float(24), stamp rowversion, code national character varying (8), text_ text)\n"
      "create table sales.Extra (a tinyint)\n"
      "alter table sales.Extra add b datetime2(3) null, c varbinary(max)\n"
      "create table sales.Extra (a tinyint, z char(3))  -- created again: the last one counts\n";
  const std::vector<ScriptTable> tables = ReadScriptTables(text);
  // Two tables: the CREATE TABLE inside the line comment is not read, and sales.Extra, created
  // twice, is one table.
  ASSERT_EQ(tables.size(), 2u);
  const ScriptTable* od = Find(tables, "dbo.Order Details");
  ASSERT_NE(od, nullptr);
  // Eight columns: the default and check clauses add none, and the unbalanced parenthesis inside
  // the block comment does not end the column list.
  ASSERT_EQ(od->columns.size(), 8u);
  // The alias Name resolves to nvarchar(50): type 231 and 50 * 2 = 100 bytes.
  EXPECT_EQ(od->columns[1].systemTypeId, 231);
  EXPECT_EQ(od->columns[1].maxLength, 100);
  // The alias Flag gives bit, and the NOT NULL from sp_addtype holds even though the column says
  // nothing about nullability.
  EXPECT_EQ(od->columns[2].systemTypeId, 104);
  EXPECT_FALSE(od->columns[2].nullable);
  EXPECT_EQ(od->columns[3].precision, 10);
  EXPECT_EQ(od->columns[3].scale, 2);
  // decimal(10, 2): precision 10 is stored in 9 bytes.
  EXPECT_EQ(od->columns[3].maxLength, 9);
  EXPECT_EQ(od->columns[4].systemTypeId, 59);
  EXPECT_EQ(od->columns[5].systemTypeId, 189);
  EXPECT_EQ(od->columns[6].systemTypeId, 231);
  // national character varying (8) is nvarchar(8): 8 * 2 = 16 bytes.
  EXPECT_EQ(od->columns[6].maxLength, 16);
  EXPECT_EQ(od->columns[7].systemTypeId, 35);
  const ScriptTable* extra = Find(tables, "sales.Extra");
  ASSERT_NE(extra, nullptr);
  // Only the last CREATE counts, giving a and z; the b and c that ALTER TABLE added to the first
  // CREATE are gone with it.
  ASSERT_EQ(extra->columns.size(), 2u);
  EXPECT_EQ(extra->columns[1].name, "z");
}

// ALTER TABLE ... ADD appends after the created columns: datetime2(3) gives 7 bytes and
// varbinary(max) gives -1.
TEST(ScriptTables, AlterTableAddAppendsColumns) {
  const std::vector<ScriptTable> tables =
      ReadScriptTables("CREATE TABLE t (a int)\nGO\nALTER TABLE t ADD b datetime2(3) NULL, c varbinary(max)\nGO\n");
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].columns.size(), 3u);
  EXPECT_EQ(tables[0].columns[1].maxLength, 7);
  EXPECT_EQ(tables[0].columns[2].maxLength, -1);
}

// ScriptText turns file bytes into text before reading; the name has a non-ASCII letter, so every
// encoding gives different bytes for it.
TEST(ScriptTables, TextIsUtf16OrUtf8WithOrWithoutMark) {
  const std::string sql = "CREATE TABLE [T] ([Straße] nvarchar(3))";
  std::u16string wide = Utf8ToUtf16(sql);
  // le and be begin with the byte-order mark in their own order; bare is little-endian with no
  // mark.
  std::vector<uint8_t> le{0xFF, 0xFE}, be{0xFE, 0xFF}, bare;
  for (char16_t u : wide) {
    le.push_back(static_cast<uint8_t>(u & 0xFF));
    le.push_back(static_cast<uint8_t>(u >> 8));
    be.push_back(static_cast<uint8_t>(u >> 8));
    be.push_back(static_cast<uint8_t>(u & 0xFF));
    bare.push_back(static_cast<uint8_t>(u & 0xFF));
    bare.push_back(static_cast<uint8_t>(u >> 8));
  }
  // UTF-8 bytes with the three-byte mark in front.
  std::vector<uint8_t> utf8{0xEF, 0xBB, 0xBF};
  utf8.insert(utf8.end(), sql.begin(), sql.end());
  // Each of the four encodings must yield the same single table and the same column name.
  for (const auto& bytes : {le, be, bare, utf8}) {
    const std::vector<ScriptTable> tables = ReadScriptTables(ScriptText(bytes));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].columns[0].name, "Straße");
  }
  // 8-bit text that is not UTF-8 is Windows-1252.
  const std::vector<uint8_t> latin{'C', 'R', 'E', 'A', 'T', 'E', ' ', 'T', 'A', 'B', 'L', 'E', ' ', 't', ' ', '(',
                                   'S', 't', 'r', 'a', 0xDF, 'e', ' ', 'i', 'n', 't', ')'};
  // The lone byte 0xDF followed by 'e' is not a valid UTF-8 sequence, so this input takes the
  // 8-bit path.
  const std::vector<ScriptTable> tables = ReadScriptTables(ScriptText(latin));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].columns[0].name, "Straße");
}

// Four batches: one missing its closing parenthesis, one missing a name, one good, and one with a
// type the reader does not know; the bad statements must not cost the tables around them.
TEST(ScriptTables, UnreadableStatementsLoseNoOtherTable) {
  const std::string text =
      "CREATE TABLE broken (a int,\nGO\nCREATE TABLE (x int)\nGO\nCREATE TABLE ok (a int, b nvarchar(4))\nGO\n"
      "CREATE TABLE odd (a unknowntype, b int)\n";
  const std::vector<ScriptTable> tables = ReadScriptTables(text);
  ASSERT_NE(Find(tables, "dbo.ok"), nullptr);
  const ScriptTable* odd = Find(tables, "dbo.odd");
  // A table with an unknown column type is still returned.
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(ScriptTableLayout(*odd, 0).shape.known);  // a type not known: no shape to match by
  // This Find cannot give null here, because the ASSERT above already checked it.
  EXPECT_TRUE(ScriptTableLayout(*Find(tables, "dbo.ok"), 0).shape.known);
}

// Worked layout: fixed data starts at offset 4. Bits a, d and h share the byte at 4, at positions
// 0, 1 and 2. b (int) takes bytes 5 to 8, f (char(3)) takes 9 to 11, and the fixed part ends at
// 12. Variable columns get negative offsets in declared order: c is -1 and g is -2.
TEST(ScriptTables, LayoutPacksBitsAndPlacesVariableColumnsAfterTheFixedOnes) {
  const std::vector<ScriptTable> tables = ReadScriptTables(
      "CREATE TABLE t (a bit, b int, c nvarchar(10), d bit, e AS (b + 1), f char(3), g varbinary(5), h bit)");
  ASSERT_EQ(tables.size(), 1u);
  const TableLayout layout = ScriptTableLayout(tables[0], 0);
  ASSERT_TRUE(layout.shape.known);
  EXPECT_EQ(layout.shape.physicalColumns, 7);  // e is not stored
  // Looks a column up by name and throws with that name when it is absent, so the test fails
  // instead of returning a reference to nothing.
  auto column = [&](const char* name) -> const ColumnDescriptor& {
    for (const ColumnDescriptor& c : layout.columns)
      if (c.name == name) return c;
    throw std::runtime_error(name);
  };
  EXPECT_EQ(column("a").leafOffset, 4);
  EXPECT_EQ(column("a").bitPosition, 0);
  EXPECT_EQ(column("b").leafOffset, 5);
  EXPECT_EQ(column("d").leafOffset, 4);
  EXPECT_EQ(column("d").bitPosition, 1);
  EXPECT_EQ(column("h").bitPosition, 2);
  EXPECT_EQ(column("f").leafOffset, 9);
  EXPECT_EQ(column("c").leafOffset, -1);
  EXPECT_EQ(column("g").leafOffset, -2);
  // g's null bit is 6, its place counted from 1 among the stored columns a, b, c, d, f, g; the
  // unstored e takes none.
  EXPECT_EQ(column("g").nullBit, 6);
  EXPECT_EQ(column("e").physicalColumnId, kNotStoredColumn);
  // 4 + 1 byte for the bits + 4 for the int + 3 for the char(3) = 12.
  EXPECT_EQ(layout.shape.FixedEndFor(7), 12);
}

// The real files with their creation scripts.
struct ScriptedFile {
  // Both paths are relative to the corpus directory: the data file and its creation script.
  const char* file;
  const char* script;
  // The file's tables were made by something other than the script: same
  // columns in the same places, some of other types (varchar for nvarchar,
  // numeric for decimal).
  bool otherTypes = false;
};

// decimal and numeric are one type on disk.
int32_t StoredKind(int32_t typeIndex) { return typeIndex == kTypeNumeric ? kTypeDecimal : typeIndex; }

// Reads the whole file in binary mode, so no line-end translation alters UTF-16 or UTF-8 bytes
// before ScriptText sees them.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ScriptLayoutCorpus : public ::testing::TestWithParam<ScriptedFile> {};

// Every table the script creates that the file holds: the layout derived
// from the script places every stored column where the catalog's rowset
// columns (sysrscols) do. Catalogs of SQL Server 2000 and 2005 RTM keep no
// such places: the export tests read their tables with script layouts.
TEST_P(ScriptLayoutCorpus, ScriptLayoutEqualsCatalogLayout) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const std::filesystem::path mdf = testing::CorpusDir() / GetParam().file;
  const std::filesystem::path sql = testing::CorpusDir() / GetParam().script;
  // A missing data file or script skips the test rather than failing it.
  if (!std::filesystem::exists(mdf) || !std::filesystem::exists(sql)) GTEST_SKIP() << "not in the corpus";
  AppState state;
  // The same state, holding its collation table, is passed to the reader and then to BuildCatalog.
  state.collations = LoadCollationTable(testing::BinaryDir());
  auto reader = OpenForTest(state, mdf.string(), mdf.string(), nullptr);
  ASSERT_TRUE(reader->openSucceeded());
  auto catalog = BuildCatalog(state, *reader);
  const std::vector<ScriptTable> tables = ReadScriptTables(ScriptText(FileBytes(sql)));
  size_t compared = 0;
  for (const ScriptTable& table : tables) {
    // Looks the table up as a user table ("U ", padded to two characters); a negative id means the
    // file does not hold it, and the table is skipped.
    LoadedDetails loaded = LoadObjectDetails(*catalog, table.QualifiedName(), "U ", {});
    if (loaded.details.currentObject.id < 0) continue;
    // The descriptors are moved out; loaded is not used after this.
    const TableLayout expected = CatalogLayout(*catalog, loaded.details, std::move(loaded.descriptors));
    const TableLayout derived = ScriptTableLayout(table, 0);
    SCOPED_TRACE(table.QualifiedName());
    ASSERT_TRUE(expected.shape.known);
    ASSERT_TRUE(derived.shape.known);
    EXPECT_EQ(derived.shape.physicalColumns, expected.shape.physicalColumns);
    // Catalog columns that are not stored have no place to compare and are skipped; the derived
    // column is matched by name, with the last match winning.
    for (const ColumnDescriptor& e : expected.columns) {
      if (e.physicalColumnId == kNotStoredColumn) continue;
      const ColumnDescriptor* d = nullptr;
      for (const ColumnDescriptor& c : derived.columns)
        if (c.name == e.name) d = &c;
      ASSERT_NE(d, nullptr) << e.name;
      SCOPED_TRACE(e.name);
      // A negative leaf offset marks a variable-length column. Both layouts must agree on which
      // columns are variable, and fixed columns must also agree on offset and fixed byte count.
      const bool variable = e.leafOffset < 0;
      EXPECT_EQ(d->leafOffset < 0, variable);
      if (!variable) {
        EXPECT_EQ(d->leafOffset, e.leafOffset);
        EXPECT_EQ(FixedPartBytes(*d), FixedPartBytes(e));
      }
      // Bit positions are compared only for bit columns where the catalog records one.
      if (e.typeIndex == kTypeBit && e.bitPosition >= 0) {
        EXPECT_EQ(d->bitPosition, e.bitPosition);
      }
      EXPECT_EQ(d->physicalColumnId, e.physicalColumnId);
      // With otherTypes, only places are compared; otherwise decimal and numeric count as one
      // kind.
      if (!GetParam().otherTypes) {
        EXPECT_EQ(StoredKind(d->typeIndex), StoredKind(e.typeIndex));
      }
    }
    ++compared;
  }
  // At least one script table must be found in the file, so a script whose names all miss still
  // fails.
  EXPECT_GT(compared, 0u);
}

// The second file sets otherTypes. Test names are "v" plus the first three characters of the file
// name, such as v655.
INSTANTIATE_TEST_SUITE_P(Corpus, ScriptLayoutCorpus,
                         ::testing::Values(ScriptedFile{"655_sampledbs_northwnd.mdf", "655_sampledbs_northwnd.sql"},
                                           ScriptedFile{"706_mvc-music-store_MvcMusicStore.mdf",
                                                        "706_mvc-music-store_MvcMusicStore.sql", true}),
                         [](const ::testing::TestParamInfo<ScriptedFile>& file) {
                           return "v" + std::string(file.param.file).substr(0, 3);
                         });

}  // namespace
}  // namespace pagewright
