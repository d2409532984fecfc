// A table's pages found through the mapping scan's page index (leaf chains
// followed from the next-page links it kept, pages seen kept as bit
// blocks) are the pages reading every page finds: the same pages in the
// same order, the same losses and the same damage reported, on every real
// file and on copies whose leaf chains were cut, looped and zeroed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/object_details.h"
#include "pagestore/collation_table.h"
#include "state/damage.h"
#include "support/builder/database_builder.h"
#include "support/corpus.h"
#include "support/read_fixture.h"
#include "tabledata/table_pages.h"

namespace pagewright {
namespace {

struct Listed {
  TablePages pages;
  DamageCounts damage{};
};

Listed List(DatabaseReader& reader, const DatabaseCatalog& catalog, const ObjectDetails& details, PageSource source) {
  DamageCounters counters;
  ReadContext read;
  read.source = source;
  read.damage = &counters;
  Listed out;
  out.pages = FindTablePages(reader, catalog, details, read, nullptr);
  out.damage = counters.Counts();
  return out;
}

// Leaf pages whose next-page link is set, by position.
std::vector<size_t> LinkedLeafPages(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> out;
  for (size_t p = 0; (p + 1) * kPageSize <= bytes.size(); ++p) {
    const uint8_t* page = bytes.data() + p * kPageSize;
    if (page[1] == kDataPage && page[3] == 0 && (page[16] | page[17] | page[18] | page[19]) != 0) out.push_back(p);
  }
  return out;
}

void SetNext(std::vector<uint8_t>& bytes, size_t page, uint32_t next) {
  for (int i = 0; i < 4; ++i) bytes[page * kPageSize + 16 + i] = static_cast<uint8_t>(next >> (8 * i));
}

// The file with leaf chains damaged: links pointing back into the chain
// (loops), at the page itself, past the file's end, and pages zeroed.
std::vector<uint8_t> DamagedChains(std::vector<uint8_t> bytes, std::mt19937& random) {
  std::vector<size_t> linked = LinkedLeafPages(bytes);
  const auto pages = static_cast<uint32_t>(bytes.size() / kPageSize);
  for (size_t k = 0; k < linked.size() && k < 40; k += 1 + random() % 3) {
    const size_t p = linked[random() % linked.size()];
    switch (random() % 4) {
      case 0: SetNext(bytes, p, static_cast<uint32_t>(linked[random() % linked.size()])); break;
      case 1: SetNext(bytes, p, static_cast<uint32_t>(p)); break;
      case 2: SetNext(bytes, p, pages + 100); break;
      default: std::fill_n(bytes.begin() + static_cast<long>(p * kPageSize), kPageSize, uint8_t{0}); break;
    }
  }
  return bytes;
}

TEST(TablePagesIndex, TheScanIndexListsWhatReadingEveryPageLists) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  std::mt19937 random(7);
  size_t tables = 0, chained = 0, looped = 0;
  for (const auto& f : testing::CorpusFiles()) {
    const std::vector<uint8_t> whole = build::ReadFileBytes(f.path);
    if (LinkedLeafPages(whole).empty()) continue;
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(f.file + " variant " + std::to_string(variant));
      build::TempFile file(variant == 0 ? whole : DamagedChains(whole, random), "chains.mdf");
      AppState state;
      state.collations = LoadCollationTable(testing::BinaryDir());
      auto reader = OpenForTest(state, file.str(), file.str(), nullptr);
      ASSERT_TRUE(reader->openSucceeded());
      auto catalog = BuildCatalog(state, *reader);
      if (!catalog) continue;
      for (const auto& [table, rows] : f.tables) {
        const LoadedDetails loaded = LoadObjectDetails(*catalog, table, "U ", {});
        const Listed indexed = List(*reader, *catalog, loaded.details, PageSource::kNewFile);
        const Listed read = List(*reader, *catalog, loaded.details, PageSource::kOldFile);
        EXPECT_EQ(indexed.pages.pages, read.pages.pages) << table;
        EXPECT_EQ(indexed.pages.mapped, read.pages.mapped) << table;
        EXPECT_EQ(indexed.pages.mapsSound, read.pages.mapsSound) << table;
        EXPECT_EQ(indexed.pages.missing, read.pages.missing) << table;
        EXPECT_EQ(indexed.pages.source, read.pages.source) << table;
        EXPECT_EQ(indexed.damage, read.damage) << table;
        ++tables;
        chained += indexed.pages.source == PageListSource::kDataChain && !indexed.pages.pages.empty();
        looped += indexed.damage[static_cast<size_t>(DamageReason::kChainLoop)] > 0;
      }
    }
  }
  EXPECT_GT(tables, 50u);
  EXPECT_GT(chained, 20u) << "clustered tables must be walked along their leaf chains";
  EXPECT_GT(looped, 0u) << "the damage must reach the chains";
}

}  // namespace
}  // namespace pagewright
