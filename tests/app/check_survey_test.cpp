// check reads the primary file once: the pages are verified as the open's
// mapping scan reads them, on verifier threads of their own, the in-place
// walk of the records stands in for building them, and the rows are counted
// from the walk's tallies. All must give exactly what the plain second pass,
// the full parse and reading every table page again give, on the real files
// and on damaged copies of them.
#include <gtest/gtest.h>

#include <random>

#include "app/database_check.h"
#include "pagestore/page_check.h"
#include "records/record_check.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_protection.h"
#include "support/corpus.h"
#include "support/damage.h"
#include "support/read_fixture.h"

namespace pagewright {
namespace {

std::string Report(const std::string& path, bool survey, size_t* talliedPages = nullptr) {
  AppState state;
  PrimaryFileSurvey seen;
  auto reader = DatabaseReader::OpenDatabase(Ctx(state), path, path, nullptr, {}, {},
                                             survey ? seen.Observer() : DatabaseReader::BlockObserver());
  if (reader->oldPageCount == 0) return "unreadable";
  std::unique_ptr<DatabaseCatalog> catalog;
  if (reader->openSucceeded())
    catalog = DatabaseCatalog::Build(*reader, Ctx(state), CollationChoice{&state.collations, true, 0});
  DatabaseCheck check = CheckDatabase(*reader, catalog.get(), survey ? &seen : nullptr);
  if (catalog) {
    // The table account as check builds it: from the survey's record
    // tallies and the scan's page index, or by reading the pages again.
    ReadContext read;
    read.source = PageSource::kNewFile;
    read.legacyCatalog = catalog->legacyCatalog;
    if (catalog->identity) read.collation = catalog->identity->collation;
    if (talliedPages != nullptr && seen.Tallies() != nullptr) *talliedPages += seen.Tallies()->pages();
    AccountTables(check, *reader, *catalog, read, survey ? seen.Tallies() : nullptr);
    SurveySalvage(check, *reader, read, *catalog);
  }
  return FormatCheckJson(check);
}

TEST(CheckSurvey, OneReadGivesTheReportOfTwoOnRealAndDamagedFiles) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  uint32_t seed = 7;
  size_t tallied = 0;
  for (const auto& f : testing::CorpusFiles()) {
    if (f.file.rfind("655_", 0) != 0 && f.file.rfind("539_", 0) != 0 && f.file.rfind("782_", 0) != 0) continue;
    const std::vector<uint8_t> original = build::ReadFileBytes(f.path);
    std::vector<testing::DamagedCopy> copies = testing::DamagedVariants(original, seed++);
    copies.push_back({"whole", original});
    for (const auto& copy : copies) {
      SCOPED_TRACE(f.file + " " + copy.label);
      build::TempFile file(copy.bytes, "copy.mdf");
      EXPECT_EQ(Report(file.str(), true, &tallied), Report(file.str(), false));
    }
  }
  EXPECT_GT(tallied, 1000u) << "the account must have counted pages from the survey's tallies";
}

// A file of many blocks, so that the verifier threads take blocks out of
// order and their findings are put together: tables clustered and heaps
// across two PFS intervals, checksums, and damage in several blocks
// (zeroed pages, flipped bits in records and slot arrays, an IAM page).
TEST(CheckSurvey, VerifiersTakingBlocksOutOfOrderGiveTheReportOfOneReadingPass) {
  build::CatalogBuilder b;
  for (int t = 0; t < 4; ++t) {
    build::TableDef def;
    def.name = "T" + std::to_string(t);
    def.columns = {build::IntColumn("Id", false), build::VarcharColumn("Name", 400), build::BigintColumn("N")};
    def.clustered = t % 2 == 0;
    if (def.clustered) def.primaryKey = {0};
    const std::string filler(380, 'x');  // wide rows: many pages from few rows
    for (int i = 0; i < 50000; ++i)
      def.rows.push_back({build::IntValue(i), i % 5 == 0 ? build::Null() : build::TextValue(filler + std::to_string(i)),
                          build::BigintValue(int64_t{i} * 31)});
    b.AddTable(def);
  }
  build::DatabaseBuilder db = b.Build();
  build::WritePfsPage(db);
  build::StampChecksums(db);
  std::vector<uint8_t> bytes = db.Build();
  ASSERT_GT(bytes.size(), size_t{kPfsInterval} * kPageSize) << "the file must span more than one PFS interval";
  build::TempFile file(bytes, "bench.mdf");
  const std::string whole = Report(file.str(), true);
  EXPECT_EQ(whole, Report(file.str(), false));

  std::mt19937 random(23);
  const size_t pages = bytes.size() / kPageSize;
  for (int k = 0; k < 12; ++k) {
    const size_t p = 200 + random() % (pages - 200);
    uint8_t* page = bytes.data() + p * kPageSize;
    if (k % 3 == 0) std::fill(page, page + kPageSize, uint8_t{0});
    else if (k % 3 == 1) page[96 + random() % 4000] ^= 0x10;
    else page[kPageSize - 1 - random() % 40] ^= 0x04;
  }
  for (size_t p = 0; p < pages; ++p)  // one IAM page overwritten
    if (bytes[p * kPageSize + 1] == kIamPage) {
      bytes[p * kPageSize + 200] ^= 0xFF;
      break;
    }
  size_t tallied = 0;
  file.Write(bytes);
  const std::string read = Report(file.str(), true, &tallied);
  EXPECT_EQ(read, Report(file.str(), false));
  EXPECT_NE(read, whole);
  EXPECT_GT(tallied, 1000u);
}

// The checksum as the page format defines it, word by word.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& page) {
  uint32_t checksum = 0;
  for (int s = 0; s < 16; ++s) {
    uint32_t sector = 0;
    for (int w = 0; w < 128; ++w) {
      const int at = s * 512 + 4 * w;
      if (at == kChecksumOffset) continue;
      sector ^= static_cast<uint32_t>(page[at]) | static_cast<uint32_t>(page[at + 1]) << 8 |
                static_cast<uint32_t>(page[at + 2]) << 16 | static_cast<uint32_t>(page[at + 3]) << 24;
    }
    checksum ^= (sector << (15 - s)) | (s == 15 ? 0 : sector >> (32 - (15 - s)));
  }
  return checksum;
}

TEST(CheckSurvey, PageChecksumMatchesTheWordByWordDefinition) {
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> page(kPageSize);
    for (auto& b : page) b = static_cast<uint8_t>(random());
    ASSERT_EQ(ComputePageChecksum(page), ReferenceChecksum(page)) << i;
  }
}

// Every data page of the real files, and each after damage to its records,
// slot array or header: the in-place walk finds exactly the slots the full
// parse does.
TEST(CheckSurvey, InPlaceRecordWalkAgreesWithTheFullParse) {
  PAGEWRIGHT_REQUIRE_CORPUS();
  std::mt19937 random(11);
  size_t pages = 0, disagreements = 0, unparsable = 0;
  for (const auto& f : testing::CorpusFiles()) {
    const std::vector<uint8_t> bytes = build::ReadFileBytes(f.path);
    for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
      if (bytes[at + 1] != kDataPage) continue;
      std::vector<uint8_t> page(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kPageSize));
      for (int variant = 0; variant < 6; ++variant) {
        if (variant > 0) {
          // 1: bytes of the records; 2: the slot array; 3: the free data
          // offset; 4 and 5: several bytes anywhere after the header.
          const int flips = variant >= 4 ? 8 : 2;
          for (int k = 0; k < flips; ++k) {
            size_t where = variant == 1 ? 96 + random() % 2000
                           : variant == 2 ? kPageSize - 1 - random() % 64
                           : variant == 3 ? 30 + random() % 2
                                          : 96 + random() % (kPageSize - 96);
            page[where] ^= static_cast<uint8_t>(1u << (random() % 8));
          }
        }
        ++pages;
        const std::vector<int> walked = UnparsableRecordSlots(page);
        const std::vector<int> parsed = UnparsableRecordSlotsByFullParse(page);
        unparsable += !parsed.empty();
        if (walked != parsed) ++disagreements;
        EXPECT_EQ(walked, parsed) << f.file << " page " << at / kPageSize << " variant " << variant;
        if (disagreements > 5) return;
      }
    }
  }
  EXPECT_GT(pages, 1000u);
  EXPECT_GT(unparsable, 50u) << "the damage must reach the records";
}

}  // namespace
}  // namespace pagewright
