// Layouts inferred from records alone: on records the builder encodes for
// known columns (the oracle is the columns they were encoded with), and on
// every table of the real files, whose rows read with the inferred layout
// are compared with the rows their catalog gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <cstdlib>

#include "catalog/object_details.h"
#include "catalog/table_layouts.h"
#include "pagestore/collation_table.h"
#include "records/record_enumeration.h"
#include "records/value_format.h"
#include "support/builder/page_builder.h"
#include "support/builder/row_encoder.h"
#include "support/corpus.h"
#include "support/read_fixture.h"
#include "tabledata/layout_inference.h"
#include "tabledata/table_pages.h"

namespace pagewright {
namespace {

using namespace build;

// The records of `rows` as the inference samples them: encoded, laid on
// pages and parsed by the record layer.
std::vector<SampledRecord> Sample(const std::vector<ColumnSpec>& columns, const std::vector<std::vector<Value>>& rows) {
  std::vector<SampledRecord> out;
  ReadContext read;
  for (size_t from = 0; from < rows.size();) {
    PageBuilder b(1, 100);
    size_t i = from;
    for (; i < rows.size() && b.freeOffset() < 7000; ++i) b.AddRecord(EncodeRow(columns, rows[i]));
    CDataPage page(b.Bytes(), nullptr);
    BuildPrimaryRecordPage(page, read);
    for (size_t k = 0; k < page.records.size(); ++k)
      if (const CPrimaryRecord* r = RecordAt(page, k))
        if (auto s = SampleOf(*r)) out.push_back(std::move(*s));
    from = i;
  }
  return out;
}

Bytes GuidV4(std::mt19937& random) {
  Bytes g(16);
  for (auto& b : g) b = static_cast<uint8_t>(random());
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

// The inferred layout places and types every column as the encoder did.
void ExpectLayout(const TableLayout& layout, const std::vector<ColumnSpec>& columns,
                  const std::vector<int32_t>& typeIndexes) {
  ASSERT_EQ(layout.columns.size(), columns.size());
  const std::vector<ColumnPlacement> placed = PlaceColumns(columns);
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].name);
    const ColumnDescriptor& c = layout.columns[i];
    EXPECT_EQ(c.nullBit, placed[i].nullBit);
    EXPECT_EQ(c.leafOffset, placed[i].leafOffset);
    EXPECT_EQ(c.typeIndex, typeIndexes[i]);
    if (columns[i].type == kSqlBit) {
      EXPECT_EQ(c.bitPosition, placed[i].bitPosition);
    }
  }
}

TEST(LayoutInference, FixedColumnsAreSplitAndTypedFromTheirValues) {
  std::mt19937 random(7);
  const std::vector<ColumnSpec> columns = {
      IntColumn("Id", false),  TypedColumn("Qty", kSqlSmallint, 2), DatetimeColumn("Stamp"), MoneyColumn("Price"),
      FloatColumn("Ratio"),    GuidColumn("Guid"),                  DateColumn("Day"),       NcharColumn("Code", 5),
      DecimalColumn("Amount", 10, 2), BitColumn("Flag"),            BitColumn("Other")};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 600; ++i) {
    std::u16string code = u"C";
    for (int k = 0; k < 4; ++k) code.push_back(static_cast<char16_t>(u'A' + (i * 7 + k * 3) % 26));
    rows.push_back({IntValue(i), SmallintValue(static_cast<int16_t>(1 + i % 300)),
                    DatetimeValue(38000 + i % 900, (i % 1440) * 18000), MoneyValue((100 + i * 37 % 5000) * 100),
                    FloatValue((i % 400) / 8.0), GuidValue(GuidV4(random)), DateValue(733000 + i % 2000),
                    UnicodeValue(code), DecimalValue(false, 1000 + static_cast<uint64_t>(i) * 13, 10), BitValue(i % 3 == 0),
                    BitValue(i % 5 == 0)});
  }
  std::optional<TableLayout> layout = InferLayout(Sample(columns, rows), InferenceSettings{});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->source, LayoutSource::kInferred);
  EXPECT_EQ(layout->shape.physicalColumns, 11);
  ExpectLayout(*layout, columns,
               {kTypeInt, kTypeSmallint, kTypeDatetime, kTypeMoney, kTypeFloat, kTypeUniqueidentifier, kTypeDate,
                kTypeNchar, kTypeDecimal, kTypeBit, kTypeBit});
  EXPECT_EQ(layout->columns[8].scale, 2);
  EXPECT_EQ(layout->columns[0].name, "column_1");
}

TEST(LayoutInference, NullBitmapPinsTheOrderOfFixedAndVariableColumns) {
  // Declared order: int, nvarchar, datetime, nvarchar, int, varchar. The
  // nullable columns are NULL now and then, which places each of them.
  const std::vector<ColumnSpec> columns = {IntColumn("Id", false), NvarcharColumn("Name", 30), DatetimeColumn("When"),
                                           NvarcharColumn("City", 20), IntColumn("Rank"), VarcharColumn("Note", 40)};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 300; ++i)
    rows.push_back({IntValue(i), i % 7 == 0 ? Null() : UnicodeValue(u"name"), i % 5 == 0 ? Null() : DatetimeValue(39000 + i, 0),
                    i % 3 == 0 ? Null() : UnicodeValue(u"Lyon"), i % 11 == 0 ? Null() : IntValue(i % 40),
                    i % 2 == 0 ? Null() : TextValue("note " + std::to_string(i))});
  std::optional<TableLayout> layout = InferLayout(Sample(columns, rows), InferenceSettings{});
  ASSERT_TRUE(layout);
  ExpectLayout(*layout, columns, {kTypeInt, kTypeNvarchar, kTypeDatetime, kTypeNvarchar, kTypeInt, kTypeVarchar});
  EXPECT_EQ(layout->detail.find("usual order"), std::string::npos) << layout->detail;
}

TEST(LayoutInference, UnpinnedOrderIsSaidAndLowersTheConfidence) {
  // Nothing NULL: where the variable column stands between the fixed ones
  // the records cannot say.
  const std::vector<ColumnSpec> columns = {IntColumn("Id", false), NvarcharColumn("Name", 30, false),
                                           IntColumn("Count", false)};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 50; ++i) rows.push_back({IntValue(i), UnicodeValue(u"x"), IntValue(i * 3)});
  std::optional<TableLayout> layout = InferLayout(Sample(columns, rows), InferenceSettings{});
  ASSERT_TRUE(layout);
  EXPECT_NE(layout->detail.find("placed by the usual order"), std::string::npos) << layout->detail;
  EXPECT_LT(layout->confidence, 0.9);
  // The usual order: key-like fixed columns first.
  EXPECT_EQ(layout->columns[0].typeIndex, kTypeInt);
  EXPECT_EQ(layout->columns[1].typeIndex, kTypeInt);
  EXPECT_EQ(layout->columns[2].typeIndex, kTypeNvarchar);
}

TEST(LayoutInference, TrailingVariableColumnsNullEverywhereStillCount) {
  // The last column is NULL in every record: no record has an offset entry
  // for it, only its null bit tells it is there.
  const std::vector<ColumnSpec> columns = {IntColumn("Id", false), DatetimeColumn("When"), NvarcharColumn("Name", 30),
                                           NvarcharColumn("Comment", 100)};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 80; ++i)
    rows.push_back({IntValue(i), DatetimeValue(40000, i * 300), i % 4 == 0 ? Null() : UnicodeValue(u"n"), Null()});
  std::optional<TableLayout> layout = InferLayout(Sample(columns, rows), InferenceSettings{});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->shape.physicalColumns, 4);
  ExpectLayout(*layout, columns, {kTypeInt, kTypeDatetime, kTypeNvarchar, kTypeNvarchar});
}

TEST(LayoutInference, RecordsOfAnotherShapeDoNotDecideIt) {
  const std::vector<ColumnSpec> columns = {IntColumn("Id", false), MoneyColumn("Price", false)};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back({IntValue(i), MoneyValue(i * 2500)});
  std::vector<SampledRecord> sample = Sample(columns, rows);
  // A few records of another table left on the same pages.
  const std::vector<ColumnSpec> other = {IntColumn("A"), IntColumn("B"), IntColumn("C")};
  for (const SampledRecord& r : Sample(other, {{IntValue(1), IntValue(2), IntValue(3)}, {IntValue(4), IntValue(5), IntValue(6)}}))
    sample.push_back(r);
  std::optional<TableLayout> layout = InferLayout(sample, InferenceSettings{});
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->shape.physicalColumns, 2);
  ExpectLayout(*layout, columns, {kTypeInt, kTypeMoney});
}

TEST(LayoutInference, OffRowValuesAreReadToTypeTheirColumns) {
  // Text pointers (16 bytes, complex) lead to UTF-16 text in one column
  // and to bytes in the other: ntext and image.
  const std::vector<ColumnSpec> columns = {IntColumn("Id", false), TypedColumn("Notes", kSqlNtext, 16),
                                           TypedColumn("Photo", kSqlImage, 16)};
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 20; ++i) {
    Bytes notes(16, 0), photo(16, 0);
    notes[8] = 1;
    photo[8] = 2;
    rows.push_back({IntValue(i), ComplexValue(notes), ComplexValue(photo)});
  }
  auto probe = [](ByteSpan pointer) -> std::optional<std::vector<uint8_t>> {
    if (pointer.size() != 16) return std::nullopt;
    if (pointer[8] == 1) return Utf16(u"a long note about the row");
    return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 0, 0x0D, 0x0A, 0x1A, 0xFF};
  };
  std::optional<TableLayout> layout = InferLayout(Sample(columns, rows), InferenceSettings{}, probe);
  ASSERT_TRUE(layout);
  ExpectLayout(*layout, columns, {kTypeInt, kTypeNtext, kTypeImage});
}

TEST(LayoutInference, RandomRecordsGiveALayoutTheyFitOrNone) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<SampledRecord> sample;
    const int n = 1 + static_cast<int>(random() % 12);
    const size_t fixed = random() % 40;
    for (int k = 0; k < 30; ++k) {
      SampledRecord r;
      r.columnCount = random() % 4 == 0 ? static_cast<int32_t>(random() % 20) : n;
      r.fixed.resize(random() % 6 == 0 ? random() % 50 : fixed);
      for (auto& b : r.fixed) b = static_cast<uint8_t>(random());
      r.nullBitmap.resize((static_cast<size_t>(std::max(r.columnCount, 0)) + 7) / 8);
      for (auto& b : r.nullBitmap) b = static_cast<uint8_t>(random());
      for (size_t v = random() % 5; v > 0; --v) {
        SampledRecord::Value value;
        value.bytes.resize(random() % 24);
        for (auto& b : value.bytes) b = static_cast<uint8_t>(random());
        value.complex = random() % 7 == 0;
        r.values.push_back(std::move(value));
      }
      sample.push_back(std::move(r));
    }
    std::optional<TableLayout> layout = InferLayout(sample, InferenceSettings{});
    if (!layout) continue;
    ASSERT_TRUE(layout->shape.known);
    EXPECT_EQ(static_cast<int32_t>(layout->columns.size()), layout->shape.physicalColumns);
    EXPECT_GE(layout->confidence, 0.0);
    EXPECT_LE(layout->confidence, 1.0);
    for (const ColumnDescriptor& c : layout->columns) EXPECT_FALSE(c.name.empty());
  }
}

// Every user table of every real file of SQL Server 2005 and later: its
// rows read with a layout inferred from its records equal the rows its
// catalog gives for at least nine in ten of all rows (the rest are tables
// whose column order nothing in the records tells).
TEST(LayoutInferenceCorpus, InferredLayoutsReadTheCatalogsRows) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  size_t rowsTotal = 0, rowsRight = 0, tables = 0;
  std::string wrongTables;
  for (const testing::CorpusFile& file : testing::CorpusFiles()) {
    if (file.version < 611 || !std::filesystem::exists(file.path)) continue;
    AppState state;
    state.collations = LoadCollationTable(testing::BinaryDir());
    auto reader = OpenForTest(state, file.path.string(), file.path.string(), nullptr);
    if (!reader->openSucceeded()) continue;
    auto catalog = BuildCatalog(state, *reader);
    state.pageSource = 2;
    ReadContext read = state.MakeReadContext();
    for (const auto& [name, count] : file.tables) {
      if (count == 0) continue;
      LoadedDetails loaded = LoadObjectDetails(*catalog, name, "U ", {});
      const TableLayout catalogLayout = CatalogLayout(*catalog, loaded.details, loaded.descriptors);
      RecordPaging paging(*reader, *catalog, loaded.details, read);
      // The columns an export writes: stored, and named by the catalog
      // (dropped columns keep their bytes in the records, unnamed).
      auto written = [](const ColumnDescriptor& c) {
        return c.physicalColumnId != kNotStoredColumn && c.name.rfind("__column_", 0) != 0;
      };
      auto rowsOf = [&](RecordPaging& p, const std::vector<DecodedRow>& first, const std::vector<ColumnDescriptor>& columns) {
        std::vector<std::string> out;
        auto add = [&](const std::vector<DecodedRow>& rows) {
          for (const DecodedRow& row : rows) {
            std::string text;
            for (size_t i = 0; i < row.size() && i < columns.size(); ++i)
              if (written(columns[i])) text += row[i] + "\x1f";
            out.push_back(text);
          }
        };
        add(first);
        while (p.HasNext()) add(p.NextPage({}));
        std::sort(out.begin(), out.end());
        return out;
      };
      // Catalog rows with the catalog's stored, named columns only: what an
      // export writes.
      const std::vector<std::string> expected =
          rowsOf(paging, paging.ShowTable(catalogLayout, false, {}), catalogLayout.columns);
      const std::vector<PageId> pages = paging.pageList();
      ReadContext quiet = read;
      quiet.showDeleted = true;
      std::vector<SampledRecord> sample;
      for (PageId id : pages)
        if (auto page = LoadDataPage(*reader, quiet, id))
          for (size_t k = 0; k < page->records.size(); ++k)
            if (const CPrimaryRecord* r = RecordAt(*page, k))
              if (auto s = SampleOf(*r)) sample.push_back(std::move(*s));
      std::optional<TableLayout> inferred = InferLayout(sample, InferenceSettings{});
      ++tables;
      rowsTotal += expected.size();
      if (!inferred) {
        wrongTables += " " + name + "(none)";
        continue;
      }
      RecordPaging again(*reader, *catalog, ObjectDetails(), read);
      std::vector<std::string> got = rowsOf(again, again.ShowPages(*inferred, pages, {}), inferred->columns);
      if (got == expected) {
        rowsRight += expected.size();
      } else {
        wrongTables += " " + name;
        if (std::getenv("PW_SHOW")) std::printf("%s\n  %s\n  %s\n", name.c_str(), expected[0].c_str(), got[0].c_str());
      }
    }
  }
  ASSERT_GT(tables, 0u);
  std::printf("inferred layouts read %zu of %zu rows right; tables read otherwise:%s\n", rowsRight, rowsTotal,
              wrongTables.c_str());
  EXPECT_GE(static_cast<double>(rowsRight), 0.9 * static_cast<double>(rowsTotal)) << wrongTables;
}

}  // namespace
}  // namespace pagewright
