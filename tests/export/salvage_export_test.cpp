// Salvage through the export path, on databases the builder writes with
// what SQL Server leaves behind: a catalog whose pages are gone, a table
// dropped (its pages given up, its catalog rows gone or left as ghosts), a
// table truncated (its earlier unit's pages given up). The oracle is the
// rows the builder wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export/export_run.h"
#include "pagestore/collation_table.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

using namespace build;

// A table of the types inference reads exactly: int key, text that is
// sometimes NULL, money, datetime.
TableDef Ledger(const std::string& name, int rows, int firstId = 1) {
  TableDef t;
  t.name = name;
  t.columns = {IntColumn("Id", false), NvarcharColumn("Note", 40), MoneyColumn("Amount"), DatetimeColumn("Booked")};
  for (int i = 0; i < rows; ++i) {
    const int id = firstId + i;
    std::u16string note = u"entry " + std::u16string(1, static_cast<char16_t>(u'a' + id % 26));
    // Every id that is a multiple of 5 gets a NULL note. Id 11 gives "entry l" and an amount of 11
    // × 12,500 = 137,500.
    t.rows.push_back({IntValue(id), id % 5 == 0 ? Null() : UnicodeValue(note), MoneyValue(id * 12500),
                      DatetimeValue(38000 + id, (id % 7) * 300 * 60 * 60)});
  }
  t.rowsPerPage = 40;
  return t;
}

// The row texts of a table, each row's cells joined by '|'.
std::vector<std::string> RowTexts(OpenedDatabase& db, const TableEntry& table) {
  TableStream stream(*db.reader, *db.catalog, db.read, table, false);
  std::vector<std::string> out;
  // Rows arrive in batches, and each row's texts are gathered from its stored columns only.
  stream.Read([&](std::vector<TypedRow>& rows) {
    for (const TypedRow& row : rows) {
      std::string text;
      for (size_t k : stream.storedColumns()) text += DisplayText(row.cells[k]) + "|";
      out.push_back(text);
    }
    return true;
  });
  // Sorting makes the comparison independent of the order the pages are read in, which can differ
  // between a salvaged unit and a live table.
  std::sort(out.begin(), out.end());
  return out;
}

OpenedDatabase Open(const TempFile& file, bool orphans = false, const std::string& script = {}) {
  OpenedDatabase db = OpenForExport(ReadContext(), LoadCollationTable(testing::BinaryDir()), true, 0, file.str(),
                                    file.str(), nullptr);
  SalvageRequest request;
  request.orphans = orphans;
  // The creation script is passed as text; it defaults to empty, which is what most tests use.
  request.script = ReadScriptTables(script);
  // Salvage runs only when a reader and a catalog were opened. Otherwise the database is returned
  // as it is, and tests assert on db.catalog.
  if (db.reader && db.catalog) SalvageTables(db, request);
  return db;
}

// The row texts of `table` written as a live table of its own database.
std::vector<std::string> LiveRowTexts(TableDef table) {
  // The table is taken by value, so making it live leaves the caller's dropped or truncated
  // definition unchanged. Its rows, written live, give the texts a salvaged unit must match.
  table.fate = TableFate::kLive;
  CatalogBuilder builder;
  builder.AddTable(table);
  TempFile file(builder.Build().Build(), "live.mdf");
  OpenedDatabase db = Open(file);
  return RowTexts(db, *FindTable(db.tables, "dbo." + table.name));
}

// Salvaged tables are found by allocation unit id, since a salvaged table need not have a catalog
// name. nullptr means the unit was not salvaged, which the tests assert when orphans are not asked
// for.
const TableEntry* Salvaged(const OpenedDatabase& db, int64_t allocationUnitId) {
  for (const TableEntry& t : db.tables)
    if (t.salvaged && t.salvaged->allocationUnitId == allocationUnitId) return &t;
  return nullptr;
}

// Zeroes every page of the system tables (object ids below 100 in the
// page header, index id below 256): a catalog destroyed, user pages whole.
void DestroyCatalog(std::vector<uint8_t>& bytes) {
  // The bound stops the loop before a partial page at the end of the bytes.
  for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
    // The object id is four bytes at offset 24, low byte first, read as signed so that ids of zero
    // and below fail the object > 0 test.
    const int32_t object = static_cast<int32_t>(bytes[at + 24] | bytes[at + 25] << 8 | bytes[at + 26] << 16 |
                                                static_cast<uint32_t>(bytes[at + 27]) << 24);
    // The index id is the two bytes at offset 6, low byte first.
    const uint16_t index = static_cast<uint16_t>(bytes[at + 6] | bytes[at + 7] << 8);
    if (bytes[at + 1] == 1 && object > 0 && object < 100 && index < 256)
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + kPageSize), 0);
  }
}

TEST(SalvageExport, CatalogDestroyedTablesComeBackWithInferredLayouts) {
  CatalogBuilder builder;
  builder.AddTable(Ledger("Ledger", 200));
  DatabaseBuilder built = builder.Build();
  TempFile intact(built.Build(), "intact.mdf");
  // Build is called a second time for a separate image, which is damaged while the first stays
  // intact as the baseline.
  std::vector<uint8_t> bytes = built.Build();
  DestroyCatalog(bytes);
  TempFile damaged(bytes, "damaged.mdf");

  // The intact file gives the expected texts through its own catalog, with no table lost and
  // nothing salvaged.
  OpenedDatabase before = Open(intact);
  ASSERT_TRUE(before.catalog);
  EXPECT_FALSE(before.catalogLostTables);
  EXPECT_TRUE(before.salvaged.empty());
  const std::vector<std::string> expected = RowTexts(before, *FindTable(before.tables, "dbo.Ledger"));

  OpenedDatabase db = Open(damaged);
  ASSERT_TRUE(db.catalog);
  EXPECT_TRUE(db.catalogLostTables);
  // The catalog can't name the table, so it is looked up by the unit id the builder recorded. Its
  // name is then built from that id.
  const TableEntry* table = Salvaged(db, builder.built().at("dbo.Ledger").allocationUnitId);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->name, "salvaged.unit_" + std::to_string(builder.built().at("dbo.Ledger").allocationUnitId));
  EXPECT_EQ(table->salvaged->layout.source, LayoutSource::kInferred);
  EXPECT_EQ(RowTexts(db, *table), expected);
  // Every row says its layout was inferred.
  TableStream stream(*db.reader, *db.catalog, db.read, *table, false);
  // The flag must be on every row read, not only on the table entry.
  stream.Read([&](std::vector<TypedRow>& rows) {
    for (const TypedRow& row : rows) EXPECT_NE(row.damage & kRowDamageLayoutInferred, 0);
    return true;
  });
}

TEST(SalvageExport, CreationScriptNamesAndTypesTheSalvagedTable) {
  CatalogBuilder builder;
  builder.AddTable(Ledger("Ledger", 120));
  std::vector<uint8_t> bytes = builder.Build().Build();
  DestroyCatalog(bytes);
  TempFile damaged(bytes, "damaged.mdf");
  // The script declares an unrelated table before Ledger. The test expects Ledger's name and its
  // four columns to be used for the salvaged unit.
  OpenedDatabase db = Open(damaged, false,
                           "CREATE TABLE [dbo].[Other] ([A] int NOT NULL, [B] nvarchar(10) NULL)\nGO\n"
                           "CREATE TABLE [dbo].[Ledger] (\n  [Id] [int] NOT NULL,\n  [Note] [nvarchar](40) NULL,\n"
                           "  [Amount] [money] NULL,\n  [Booked] [datetime] NULL\n)\nGO\n");
  const TableEntry* table = FindTable(db.tables, "dbo.Ledger");
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->salvaged);
  EXPECT_EQ(table->salvaged->layout.source, LayoutSource::kCreationScript);
  TableStream stream(*db.reader, *db.catalog, db.read, *table, false);
  ASSERT_EQ(stream.storedColumns().size(), 4u);
  EXPECT_EQ(stream.columns()[1].name, "Note");
  size_t rows = 0;
  stream.Read([&](std::vector<TypedRow>& page) {
    for (const TypedRow& row : page) {
      // Rows read with a layout from the script carry no inferred-layout flag, and all 120 must
      // come back.
      EXPECT_EQ(row.damage & kRowDamageLayoutInferred, 0);
      ++rows;
    }
    return true;
  });
  EXPECT_EQ(rows, 120u);
}

TEST(SalvageExport, DroppedTableComesBackOnlyWhenAsked) {
  CatalogBuilder builder;
  builder.AddTable(Ledger("Kept", 30));
  TableDef dropped = Ledger("Gone", 90, 1000);
  dropped.fate = TableFate::kDropped;
  builder.AddTable(dropped);
  TempFile file(builder.Build().Build());
  const int64_t unit = builder.built().at("dbo.Gone").allocationUnitId;

  // Without orphans the intact catalog loses nothing, and the dropped unit gets neither a salvage
  // entry nor a listing.
  OpenedDatabase plain = Open(file);
  EXPECT_FALSE(plain.catalogLostTables);
  EXPECT_EQ(Salvaged(plain, unit), nullptr);
  EXPECT_EQ(FindTable(plain.tables, "dbo.Gone"), nullptr);

  OpenedDatabase db = Open(file, true);
  const TableEntry* table = Salvaged(db, unit);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->salvaged->orphan);
  // Each page of the dropped unit is counted as given up.
  EXPECT_EQ(table->salvaged->pagesGivenUp, static_cast<int64_t>(table->salvaged->pages.size()));
  // Same shape as the live Kept table: read with its layout, and said so.
  EXPECT_EQ(table->salvaged->note, "same layout as dbo.Kept: likely rows of an earlier dbo.Kept");
  EXPECT_EQ(RowTexts(db, *table), LiveRowTexts(dropped));
  // The live table reads as before.
  EXPECT_EQ(RowTexts(db, *FindTable(db.tables, "dbo.Kept")).size(), 30u);
}

TEST(SalvageExport, DroppedTableKeepsItsNameFromGhostCatalogRows) {
  CatalogBuilder builder;
  builder.AddTable(Ledger("Kept", 10));
  TableDef dropped;
  dropped.name = "Archive";
  dropped.columns = {IntColumn("Serial", false), BitColumn("Checked"), VarcharColumn("Code", 12), FloatColumn("Ratio")};
  for (int i = 0; i < 60; ++i)
    dropped.rows.push_back({IntValue(i), BitValue(i % 3 == 0), TextValue("C" + std::to_string(i * 7)), FloatValue(i / 8.0)});
  dropped.fate = TableFate::kDropped;
  // The dropped table's catalog rows are left as ghosts, which is where its name and four columns
  // come from when orphans are asked for.
  dropped.ghostCatalogRows = true;
  builder.AddTable(dropped);
  TempFile file(builder.Build().Build());

  OpenedDatabase plain = Open(file);
  // Without orphans, the ghost rows don't produce a table under the dropped name.
  EXPECT_EQ(FindTable(plain.tables, "dbo.Archive"), nullptr);  // ghost rows are no live table
  OpenedDatabase db = Open(file, true);
  const TableEntry* table = FindTable(db.tables, "dbo.Archive");
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->salvaged);
  EXPECT_EQ(table->salvaged->allocationUnitId, builder.built().at("dbo.Archive").allocationUnitId);
  EXPECT_EQ(table->salvaged->layout.source, LayoutSource::kCatalogRemnants);
  ASSERT_EQ(table->salvaged->layout.columns.size(), 4u);
  EXPECT_EQ(table->salvaged->layout.columns[2].name, "Code");
  EXPECT_EQ(RowTexts(db, *table), LiveRowTexts(dropped));
}

TEST(SalvageExport, TruncatedTableRowsComeBackBesideTheTable) {
  CatalogBuilder builder;
  TableDef orders = Ledger("Orders", 2, 500);
  // Orders keeps two live rows, ids 500 and 501. The 150 rows from before the truncate, ids 1 to
  // 150, stay in the earlier allocation unit.
  orders.fate = TableFate::kTruncated;
  orders.rowsBeforeTruncate = Ledger("Orders", 150).rows;
  builder.AddTable(orders);
  TempFile file(builder.Build().Build());
  const BuiltTable& built = builder.built().at("dbo.Orders");

  OpenedDatabase plain = Open(file);
  EXPECT_FALSE(plain.catalogLostTables);
  // Without orphans only the live Orders table is listed.
  EXPECT_EQ(plain.tables.size(), 1u);

  OpenedDatabase db = Open(file, true);
  EXPECT_EQ(RowTexts(db, *FindTable(db.tables, "dbo.Orders")).size(), 2u);  // never mixed in
  const TableEntry* earlier = Salvaged(db, built.earlierAllocationUnitId);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->salvaged->note, "same layout as dbo.Orders: likely rows of an earlier dbo.Orders");
  // The earlier unit is read with Orders' layout, so its second column carries Orders' name.
  EXPECT_EQ(earlier->salvaged->layout.columns[1].name, "Note");
  EXPECT_EQ(RowTexts(db, *earlier), LiveRowTexts(Ledger("Orders", 150)));
}

}  // namespace
}  // namespace pagewright
