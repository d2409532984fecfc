/*
 * Builds two small databases in memory, one with the legacy catalog and one with the
 * 2005-and-later catalog, from table definitions that cover many column types, keys, constraints,
 * ghost rows, added columns, large values, partitions and modules. Build feeds the tables and
 * modules to a CatalogBuilder while it totals the expected rows per table. Finish then lays out
 * the catalog pages, writes the text pages from kFirstTextPage on, and lists the pages that are
 * not blank. Each accessor builds its database once, on first use.
 */
#include "harness/fuzz_databases.h"

#include <stdexcept>

#include "pagestore/bytes.h"
#include "pagestore/page_header.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/lob_builder.h"

namespace pagewright::fuzz {

namespace {

using namespace build;

// Text pages go here, past the pages the catalog builder uses.
constexpr uint32_t kFirstTextPage = 64;

// Clustered on CustomerID; four rows with Latin, accented, Cyrillic and Japanese names, and one
// NULL phone.
TableDef Customers() {
  TableDef t;
  t.name = "Customers";
  t.columns = {NcharColumn("CustomerID", 5, false), NvarcharColumn("CompanyName", 40, false),
               VarcharColumn("Phone", 24), BitColumn("Active", false)};
  t.primaryKey = {0};
  t.clustered = true;
  t.rows = {
      {UnicodeValue(u"ALFKI"), UnicodeValue(u"Alfreds Futterkiste"), TextValue("030-0074321"), BitValue(true)},
      {UnicodeValue(u"BOLID"), UnicodeValue(u"Bólido Comidas"), TextValue("(91) 555 22 82"), BitValue(true)},
      {UnicodeValue(u"MOSKV"), UnicodeValue(u"Московская торговля"), Null(), BitValue(false)},
      {UnicodeValue(u"TOKYO"), UnicodeValue(u"東京トレーダーズ"), TextValue("03-3555-5011"), BitValue(true)},
  };
  return t;
}

// The identity starts at 10248 and steps by 1, matching the ids the rows use. The foreign key ties
// column 1 to column 0 of Customers.
TableDef Orders() {
  TableDef t;
  t.name = "Orders";
  ColumnSpec id = IntColumn("OrderID", false);
  id.identity = std::make_pair(10248, 1);
  t.columns = {id, NcharColumn("CustomerID", 5), DatetimeColumn("OrderDate"), MoneyColumn("Freight"),
               DecimalColumn("Discount", 5, 2), FloatColumn("Weight"), GuidColumn("Tracking")};
  t.primaryKey = {0};
  t.clustered = true;
  t.rowsPerPage = 8;  // a chain of several data pages
  t.foreignKeys = {{"FK_Orders_Customers", {1}, "Customers", {0}}};
  const char16_t* owners[] = {u"ALFKI", u"BOLID", u"MOSKV", u"TOKYO"};
  // 30 rows at 8 a page fill four pages (8, 8, 8 and 6). Every row's guid has bytes i*16 to
  // i*16+15, so no two are alike.
  for (int i = 0; i < 30; ++i) {
    Bytes guid(16);
    for (int k = 0; k < 16; ++k) guid[static_cast<size_t>(k)] = static_cast<uint8_t>(i * 16 + k);
    t.rows.push_back({IntValue(10248 + i), UnicodeValue(owners[i % 4]), DatetimeValue(35249 + i, 300 * 3600 * 9),
                      MoneyValue(32380 + 1000 * i), DecimalValue(i % 3 == 0, static_cast<uint64_t>(i % 25), 5),
                      FloatValue(1.5 + i), GuidValue(guid)});
  }
  return t;
}

// With the 2005-and-later catalog two columns were added after its first
// four entries: one NOT NULL with the default SQL Server keeps for them,
// one nullable without.
TableDef AuditLog(bool legacy) {
  TableDef t;
  t.name = "AuditLog";  // a heap
  t.columns = {BigintColumn("EntryID", false), DateColumn("Day"), VarcharColumn("Message", 200),
               VarbinaryColumn("Payload", 64)};
  // Stays empty for the legacy catalog, so the appends to rows and ghost rows below add nothing
  // there.
  std::vector<Value> added;
  if (!legacy) {
    ColumnSpec severity = IntColumn("Severity", false);
    severity.storedDefault = IntVariant(3);
    t.columns.push_back(severity);
    t.columns.push_back(NvarcharColumn("Source", 10));
    t.addedColumns = 2;
    added = {IntValue(5), UnicodeValue(u"job")};
  }
  // Payload is three bytes when i % 3 is nonzero and NULL for rows 0, 3, 6 and 9. With the modern
  // catalog, rows 0 to 3 go to rowsBeforeAdd without the two added columns; the other 8 get
  // Severity 5 and Source "job".
  for (int i = 0; i < 12; ++i) {
    std::vector<Value> row = {BigintValue(5000000000LL + i), DateValue(739000 + i),
                              TextValue("entry " + std::to_string(i)),
                              i % 3 ? RawValue({static_cast<uint8_t>(i), 0xAB, 0xCD}) : Null()};
    if (!legacy && i < 4) {
      t.rowsBeforeAdd.push_back(std::move(row));
      continue;
    }
    row.insert(row.end(), added.begin(), added.end());
    t.rows.push_back(std::move(row));
  }
  t.ghostRows = {{BigintValue(4999999999LL), DateValue(738999), TextValue("deleted entry"), Null()},
                 {BigintValue(4999999998LL), DateValue(738998), TextValue("deleted too"), RawValue({1, 2})}};
  // Ghost rows get the same added values, so they match the table's column count in either
  // catalog.
  for (auto& ghost : t.ghostRows) ghost.insert(ghost.end(), added.begin(), added.end());
  return t;
}

// Large values: text, ntext and image behind text pointers; with the
// 2005-and-later catalog also varchar(max) behind an in-row root and a
// row-overflow pointer, and xml in the row and behind an in-row root.
TableDef Documents(LobStore& lob, bool legacy) {
  // Body is 60 copies of a 21-character sentence, 1260 characters. With the modern catalog, row 0
  // puts Big behind an in-row root and Doc behind another, while row 1 holds 900 bytes of Big
  // through a row-overflow pointer and keeps Doc in the row.
  TableDef t;
  t.name = "Documents";
  t.clustered = true;
  t.primaryKey = {0};
  t.columns = {IntColumn("Id", false), TypedColumn("Body", kSqlText, 16), TypedColumn("Note", kSqlNtext, 16),
               TypedColumn("Picture", kSqlImage, 16)};
  if (!legacy) {
    t.columns.push_back(TypedColumn("Big", kSqlVarchar, -1));
    t.columns.push_back(TypedColumn("Doc", kSqlXml, -1));
  }
  std::string body;
  for (int i = 0; i < 60; ++i) body += "The quick brown fox. ";
  Bytes picture;
  for (int i = 0; i < 300; ++i) picture.push_back(static_cast<uint8_t>(i * 7));
  for (int i = 0; i < 2; ++i) {
    std::vector<Value> row = {IntValue(i), ComplexValue(lob.TextPointerTo(Ascii(body), 700)),
                              ComplexValue(lob.TextPointerTo(Utf16(u"Заметка 注意 " + std::u16string(i + 1, u'✓')))),
                              ComplexValue(lob.TextPointerTo(picture))};
    if (!legacy) {
      row.push_back(ComplexValue(i == 0 ? lob.InRowRootTo(Ascii(body + body), 500)
                                        : lob.RowOverflowTo(Ascii(std::string(900, 'o')))));
      row.push_back(i == 0 ? ComplexValue(lob.InRowRootTo(SmallBinaryXmlDocument())) : RawValue(SmallBinaryXmlDocument()));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// A heap in three partitions (2005-and-later catalogs): the first one
// empty, as a partitioned table's first partition often is.
std::vector<TableDef> Readings() {
  // The parts are named Readings, Readings_2 and Readings_3, the last two marked as partitions of
  // Readings. Since next runs on across parts, the Sensor values are 0 to 9 in the second part and
  // 10 to 14 in the third.
  std::vector<TableDef> parts;
  int next = 0;
  for (int rows : {0, 10, 5}) {
    TableDef t;
    t.name = parts.empty() ? "Readings" : "Readings_" + std::to_string(parts.size() + 1);
    if (!parts.empty()) t.partitionOf = "Readings";
    t.columns = {IntColumn("Sensor", false), FloatColumn("Value")};
    for (int i = 0; i < rows; ++i, ++next) t.rows.push_back({IntValue(next), FloatValue(next * 0.5)});
    parts.push_back(std::move(t));
  }
  return parts;
}

// The catalog must end before kFirstTextPage, because LobStore writes the text pages from there,
// and the check throws otherwise. Pages whose header byte 1 and 32-bit field at offset 24 are both
// zero stay out of the list.
FuzzDatabase Finish(CatalogBuilder& b, const LobStore& lob) {
  DatabaseBuilder db = b.Build();
  if (db.pageCount() > kFirstTextPage) throw std::logic_error("fuzz database: catalog pages reach the text pages");
  lob.WriteInto(db);
  FuzzDatabase out;
  out.bytes = db.Build();
  for (uint32_t p = 0; p < db.pageCount(); ++p) {
    const ByteSpan page(out.bytes.data() + static_cast<size_t>(p) * kPageSize, kPageSize);
    if (U8At(page, 1) != 0 || I32At(page, 24) != 0) out.pages.push_back(p);
  }
  return out;
}

// Rows are totalled under "dbo." plus the table name, with partitions counted under their parent:
// dbo.Readings gets 0 + 10 + 5 = 15. AuditLog counts 12 in both catalogs, since rowsBeforeAdd is
// added in.
FuzzDatabase Build(bool legacy) {
  CatalogBuilder b(legacy, 661);
  b.DatabaseName(legacy ? u"FuzzLegacy" : u"FuzzModern");
  LobStore lob(kFirstTextPage, 9000);
  TableDef customers = Customers();
  // Only the modern catalog gets the unique key; both catalogs get the check constraint.
  if (!legacy) customers.uniqueKeys = {{"UQ_Customers_CompanyName", {1}}};
  customers.checkConstraints = {{"CK_Customers_Phone", u"([Phone] like '%[0-9]%')"}};
  std::vector<TableDef> tables = {customers, Orders(), AuditLog(legacy), Documents(lob, legacy)};
  if (!legacy)
    for (auto& part : Readings()) tables.push_back(std::move(part));
  FuzzDatabase out;
  std::map<std::string, size_t> rows;
  for (auto& t : tables) {
    rows["dbo." + (t.partitionOf.empty() ? t.name : t.partitionOf)] += t.rows.size() + t.rowsBeforeAdd.size();
    b.AddTable(std::move(t));
  }
  b.AddModule({"CustomerOrders", "dbo", "V ",
               u"CREATE VIEW [dbo].[CustomerOrders] AS\r\nSELECT c.CompanyName, o.OrderID, o.OrderDate\r\n"
               u"FROM dbo.Customers c JOIN dbo.Orders o ON o.CustomerID = c.CustomerID"});
  b.AddModule({"OrdersOfCustomer", "dbo", "P ",
               u"CREATE PROCEDURE [dbo].[OrdersOfCustomer] @CustomerID nchar(5) AS\r\n"
               u"SELECT OrderID, OrderDate, Freight FROM dbo.Orders WHERE CustomerID = @CustomerID",
               "", 40});  // several pieces
  b.AddModule({"OrdersAudit", "dbo", "TR",
               u"CREATE TRIGGER [dbo].[OrdersAudit] ON [dbo].[Orders] AFTER INSERT AS\r\n"
               u"INSERT dbo.AuditLog (EntryID, Message) SELECT OrderID, 'order' FROM inserted",
               "Orders"});
  // Runs after every table and module is added, since Finish builds the catalog from the builder.
  out = Finish(b, lob);
  out.rows = std::move(rows);
  return out;
}

}  // namespace

// A function-local static, built once on the first call; C++ makes that first build thread-safe.
const FuzzDatabase& ModernFuzzDatabase() {
  static const FuzzDatabase db = Build(false);
  return db;
}

const FuzzDatabase& LegacyFuzzDatabase() {
  static const FuzzDatabase db = Build(true);
  return db;
}

}  // namespace pagewright::fuzz
