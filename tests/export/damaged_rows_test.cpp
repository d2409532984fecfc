// Real files under the damage users bring (pages zeroed, bytes rotted, IAM
// pages gone, the file cut short): every row of a page the damage left alone
// comes back, no row comes back that is no row of the file unless it is
// marked, and rows lost are never lost in silence.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "csv_reading.h"
#include "pagestore/page_check.h"
#include "support/builder/database_builder.h"

namespace pagewright {
namespace {

using testing::CorpusFiles;

struct ReadRow {
  std::string key;  // the row's display texts
  PageId page;
  uint8_t damage = 0;
};
struct FileRows {
  bool opened = false;
  std::map<std::string, std::vector<ReadRow>> tables;
  std::map<std::string, TableReadCounts> counts;
};

FileRows ReadAll(const std::filesystem::path& path, bool advanced) {
  FileRows out;
  OpenedDatabase db = OpenForExport(ReadContext(), LoadCollationTable(testing::BinaryDir()), true, 0, path.string(),
                                    path.string(), nullptr);
  if (!db.reader || !db.catalog) return out;
  out.opened = true;
  for (const TableEntry& t : db.tables) {
    TableStream stream(*db.reader, *db.catalog, db.read, t, advanced);
    auto& rows = out.tables[t.name];
    stream.Read(
        [&](std::vector<TypedRow>& page) {
          for (const TypedRow& r : page) {
            std::string key;
            for (size_t k : stream.storedColumns()) key += DisplayText(r.cells[k]) + '\x1f';
            rows.push_back({key, r.page, r.damage});
          }
          return true;
        },
        1);
    out.counts[t.name] = stream.counts();
  }
  return out;
}

struct Damaged {
  std::string label;
  std::vector<uint8_t> bytes;
  std::set<int32_t> touched;  // pages the damage changed or removed
};

// The damage kinds of the yield measure that leave the catalog's pages
// alone or nearly so: 1% and 5% of the pages zeroed, 8 random bytes in 2%
// of the pages, every IAM page zeroed, the file cut at 60%.
std::vector<Damaged> DamageKinds(const std::vector<uint8_t>& d, uint32_t seed) {
  const int32_t n = static_cast<int32_t>(d.size() / kPageSize);
  std::mt19937 rng(seed);
  std::vector<Damaged> out;
  auto sample = [&](int32_t count) {
    std::vector<int32_t> all(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(std::max(1, count)));
    return all;
  };
  for (int percent : {1, 5}) {
    Damaged z{"zero" + std::to_string(percent), d, {}};
    for (int32_t p : sample(n * percent / 100)) {
      std::fill_n(z.bytes.begin() + static_cast<long>(p) * kPageSize, kPageSize, 0);
      z.touched.insert(p);
    }
    out.push_back(std::move(z));
  }
  Damaged rot{"bitrot", d, {}};
  for (int32_t p : sample(n * 2 / 100)) {
    for (int i = 0; i < 8; ++i) rot.bytes[static_cast<size_t>(p) * kPageSize + rng() % kPageSize] = static_cast<uint8_t>(rng());
    rot.touched.insert(p);
  }
  out.push_back(std::move(rot));
  Damaged iam{"iam", d, {}};
  for (int32_t p = 0; p < n; ++p) {
    if (d[static_cast<size_t>(p) * kPageSize + 1] != kIamPage) continue;
    std::fill_n(iam.bytes.begin() + static_cast<long>(p) * kPageSize, kPageSize, 0);
    iam.touched.insert(p);
  }
  out.push_back(std::move(iam));
  Damaged cut{"trunc60", {d.begin(), d.begin() + static_cast<long>(n * 6 / 10) * kPageSize}, {}};
  for (int32_t p = n * 6 / 10; p < n; ++p) cut.touched.insert(p);
  out.push_back(std::move(cut));
  return out;
}

bool Unprotected(const std::vector<uint8_t>& d, int32_t page) {
  const size_t at = static_cast<size_t>(page) * kPageSize;
  return at + 6 > d.size() || (U16At(d, static_cast<int64_t>(at) + 4) & kFlagChecksum) == 0;
}

class DamagedCorpusRows : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedCorpusRows, EveryRowOfAnUntouchedPageComesBackAndNothingUnmarkedIsInvented) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  const testing::CorpusFile* file = nullptr;
  for (const auto& f : CorpusFiles())
    if (f.file == GetParam()) file = &f;
  if (file == nullptr) GTEST_SKIP() << GetParam() << " is not in the corpus";
  const std::vector<uint8_t> original = build::ReadFileBytes(file->path);
  const FileRows intact = ReadAll(file->path, false);
  ASSERT_TRUE(intact.opened);
  for (bool advanced : {false, true}) {
    for (const Damaged& damaged : DamageKinds(original, 20261213)) {
      SCOPED_TRACE(damaged.label + (advanced ? " (advanced)" : ""));
      build::TempFile copy(damaged.bytes, "damaged.mdf");
      const FileRows got = ReadAll(copy.path(), advanced);
      // A cut that took the catalog is the salvage path's to recover.
      if (!got.opened) continue;
      for (const auto& [table, rows] : intact.tables) {
        SCOPED_TRACE(table);
        auto found = got.tables.find(table);
        if (found == got.tables.end()) continue;  // the catalog lost the table
        std::multiset<std::string> pool;
        for (const ReadRow& r : rows) pool.insert(r.key);
        std::multiset<std::string> back;
        size_t unmarkedWrong = 0;
        for (const ReadRow& r : found->second) {
          back.insert(r.key);
          if (auto it = pool.find(r.key); it != pool.end()) {
            pool.erase(it);
          } else if (r.damage == 0 && !(damaged.touched.count(r.page.page) && Unprotected(original, r.page.page))) {
            ++unmarkedWrong;
          }
        }
        EXPECT_EQ(unmarkedWrong, 0u) << "rows that are no row of the file, unmarked";
        // A row of an untouched page whose large value lay on a touched
        // page comes back marked, with what could be read.
        std::set<PageId> marked;
        for (const ReadRow& r : found->second)
          if (r.damage & kRowDamageValueUnreadable) marked.insert(r.page);
        // A table whose layout the damage took part of is read with what
        // is left and marked; giving its rows back whole is the layout
        // sources' work (salvage), not the page discovery's.
        const TableReadCounts& c = got.counts.at(table);
        size_t missing = 0;
        for (const ReadRow& r : rows)
          if (!damaged.touched.count(r.page.page) && !marked.count(r.page) && back.count(r.key) == 0) ++missing;
        if (!c.layoutIncomplete) EXPECT_EQ(missing, 0u) << "rows of untouched pages that did not come back";
        if (found->second.size() < rows.size()) {
          EXPECT_TRUE(c.Damage() > 0 || c.expectedRows > static_cast<int64_t>(found->second.size()))
              << "rows lost without a word: " << found->second.size() << " of " << rows.size() << ", expected "
              << c.expectedRows;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedCorpusRows,
                         ::testing::Values("655_sampledbs_northwnd.mdf", "611_rentHouse_NORTHWND.mdf",
                                           "706_mvc-music-store_MvcMusicStore.mdf",
                                           "661_EugeneSu0515_t4CodeTemplate_AdventureWorksLT2008_Data.mdf"));

// Advanced mode matches pages by allocation unit: on an intact file it reads
// exactly the rows standard mode reads (never a system table's records
// decoded with a user table's layout because both carry one object id).
TEST(AdvancedMode, ReadsExactlyTheRowsOfStandardModeOnEveryIntactFile) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  for (const auto& f : CorpusFiles()) {
    if (f.version < 611) continue;
    SCOPED_TRACE(f.file);
    const FileRows standard = ReadAll(f.path, false), advanced = ReadAll(f.path, true);
    for (const auto& [table, rows] : standard.tables) {
      std::multiset<std::string> a, b;
      for (const ReadRow& r : rows) a.insert(r.key);
      for (const ReadRow& r : advanced.tables.at(table)) b.insert(r.key);
      EXPECT_EQ(a, b) << table;
      for (const ReadRow& r : rows) EXPECT_EQ(r.damage, 0) << table << " " << r.page.ToString();
    }
  }
}

}  // namespace
}  // namespace pagewright
