// The backup reader on its own: the tape-format walk of the real backups
// (their sets, stripes and data streams), the page index (every sound page
// lies where its own header says), and damage of every kind (cut at every
// block, zeroed blocks, flipped bytes) that must never crash, hang or read
// out of bounds; the sanitizer build runs these.
#include <gtest/gtest.h>

#include <random>

#include "catalog/database_catalog.h"
#include "harness/backup_harness.h"
#include "harness/regression_inputs.h"
#include "pagestore/backup_media.h"
#include "pagestore/backup_pages.h"
#include "pagestore/collation_table.h"
#include "pagestore/database_reader.h"
#include "pagestore/page_check.h"
#include "support/builder/backup_builder.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/database_builder.h"
#include "support/builder/page_protection.h"
#include "support/corpus.h"

namespace pagewright {
namespace {

using namespace build;

std::filesystem::path Backup(const std::string& name) { return testing::CorpusDir() / "backups" / name; }

#define REQUIRE_BACKUP(path)                                                               \
  do {                                                                                     \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus backup not found: " << path; \
  } while (0)

BackupMedia MediaOf(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::Open(path.string());
  EXPECT_TRUE(file);
  auto media = ReadBackupMedia(*file);
  EXPECT_TRUE(media.has_value());
  return media ? *media : BackupMedia{};
}

TEST(BackupMedia, TheCorpusBackupsWalkToTheirSetsAndStreams) {
  REQUIRE_BACKUP(Backup("CConocimientos_Northwind.bak"));
  struct Expected {
    const char* file;
    BackupKind kind;
    uint16_t version;
    uint16_t families;
    std::vector<uint64_t> streamPages;
    const char* written;
  };
  const Expected all[] = {
      {"CConocimientos_Northwind.bak", BackupKind::kFull, 782, 2, {280}, "2024-12-09 18:58:10"},
      {"Chinook_Analysis_Chinook.bak", BackupKind::kFull, 998, 2, {488, 8}, "2026-03-05 16:51:08"},
      {"appveyor-lab_difftest-full.bak", BackupKind::kFull, 661, 1, {184}, "2018-12-21 11:26:31"},
      {"appveyor-lab_difftest-diff1.bak", BackupKind::kDifferential, 661, 1, {48}, "2018-12-21 11:26:31"},
      {"appveyor-lab_passwd.bak", BackupKind::kFull, 661, 1, {184}, "2020-10-03 15:34:48"},
  };
  for (const Expected& e : all) {
    SCOPED_TRACE(e.file);
    const BackupMedia media = MediaOf(Backup(e.file));
    ASSERT_EQ(media.sets.size(), 1u);
    const BackupSet& set = media.sets[0];
    EXPECT_EQ(set.kind, e.kind);
    EXPECT_EQ(set.sql.databaseVersion, e.version);
    EXPECT_EQ(set.written, e.written);
    EXPECT_TRUE(set.complete);
    EXPECT_FALSE(media.cutShort);
    EXPECT_EQ(media.skippedBytes, 0u);
    EXPECT_EQ(media.mediaSet.familyCount, e.families);
    EXPECT_EQ(media.mediaSet.familyNumber, 1);
    std::vector<uint64_t> pages;
    for (const auto& s : set.dataStreams) pages.push_back(s.pageCount);
    EXPECT_EQ(pages, e.streamPages);
    EXPECT_EQ(set.compressionAlgorithm, 0);
    EXPECT_EQ(set.encryptionAlgorithm, 0);
  }
  // A differential names its full backup by the full's checkpoint LSN.
  const BackupSet full = MediaOf(Backup("appveyor-lab_difftest-full.bak")).sets[0];
  const BackupSet diff = MediaOf(Backup("appveyor-lab_difftest-diff2.bak")).sets[0];
  EXPECT_EQ(diff.sql.databaseBackupLsn, full.sql.checkpointLsn);
  EXPECT_FALSE(full.sql.checkpointLsn.zero());
  // The media password is no encryption of the data.
  EXPECT_NE(MediaOf(Backup("appveyor-lab_passwd.bak")).mediaPasswordAlgorithm, 0);
}

// Every page whose checksum and header verify lies at the place its own
// header names; the later copy of an extent (Chinook's second data block)
// is the one read.
TEST(BackupPages, EverySoundPageLiesWhereItsHeaderSays) {
  REQUIRE_BACKUP(Backup("Chinook_Analysis_Chinook.bak"));
  for (const char* name : {"CConocimientos_Northwind.bak", "Chinook_Analysis_Chinook.bak", "appveyor-lab_passwd.bak",
                           "appveyor-lab_difftest-full.bak"}) {
    SCOPED_TRACE(name);
    BackupProblem problem;
    auto backup = BackupPages::Open(Backup(name).string(), {}, ReadContext(), nullptr, &problem);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->losses().unplacedPages, 0u);
    auto pages = backup->FilePages(1);
    uint64_t sound = 0, held = 0;
    std::vector<uint8_t> page(kPageSize);
    for (uint64_t p = 0; p < pages->pageCount(); ++p) {
      if (!pages->ReadPage(p, page)) continue;
      ++held;
      if (ProtectionOf(page) != PageProtection::kChecksum) continue;
      const auto findings = VerifyPage(page, PageId{1, static_cast<int32_t>(p)});
      bool checksumOk = true;
      for (const auto& f : findings) checksumOk &= f.fault != PageFault::kChecksum;
      if (!checksumOk) continue;
      ++sound;
      EXPECT_EQ(I32At(page, 32), static_cast<int32_t>(p));
    }
    EXPECT_EQ(held, backup->HeldPages());
    EXPECT_GT(sound, held / 2);
  }
}

// --- damage ---------------------------------------------------------------

std::vector<uint8_t> SmallDatabase() {
  CatalogBuilder b;
  TableDef t;
  t.name = "Items";
  t.columns = {IntColumn("Id", false), VarcharColumn("Name", 30)};
  for (int i = 0; i < 400; ++i) t.rows.push_back({IntValue(i), TextValue("item " + std::to_string(i))});
  b.AddTable(t);
  DatabaseBuilder db = b.Build();
  WritePfsPage(db);
  StampChecksums(db);
  return db.Build();
}

// Opens `bytes` as a backup, builds the catalog and reads every page of
// every file it holds, as the commands would.
void Exercise(const std::vector<uint8_t>& bytes, const BackupChoice& choice = {}) {
  TempFile file(bytes, "damaged.bak");
  const CollationTable collations;
  ReadContext read;
  read.collations = &collations;
  auto reader = DatabaseReader::OpenDatabase(read, file.str(), file.str(), nullptr, {}, choice);
  if (!reader->openSucceeded()) return;
  auto catalog = DatabaseCatalog::Build(*reader, read, CollationChoice{&collations, true, 0});
  for (int16_t fileId : {int16_t{1}, int16_t{2}}) {
    for (uint64_t p = 0; p <= std::min<uint64_t>(reader->PageCountOf(fileId), 4096); ++p) {
      reader->ReadFilePage(read, PageId{fileId, static_cast<int32_t>(p)});
      reader->ReadTextMixPage(read, PageId{fileId, static_cast<int32_t>(p)});
    }
  }
}

TEST(BackupDamage, CutAtEveryBlockNeverCrashes) {
  const std::vector<uint8_t> whole = WriteBackup(SmallDatabase(), BackupSpec{}).front();
  for (size_t keep = 0; keep < whole.size(); keep += keep < 65536 ? 512 : 4096) {
    SCOPED_TRACE(keep);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    Exercise(cut);
    auto f = TempFile(cut, "cut.bak");
    auto file = ReadOnlyFile::Open(f.str());
    if (auto media = ReadBackupMedia(*file)) {
      for (const auto& set : media->sets)
        for (const auto& s : set.dataStreams) EXPECT_LE(s.offset + s.pageCount * kPageSize, keep);
    }
  }
}

TEST(BackupDamage, ZeroedAndFlippedBlocksNeverCrash) {
  BackupSpec spec;
  spec.stripes = 1;
  const std::vector<uint8_t> whole = WriteBackup(SmallDatabase(), spec).front();
  for (size_t at = 0; at < whole.size(); at += 1024) {
    std::vector<uint8_t> zeroed = whole;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(at),
              zeroed.begin() + static_cast<std::ptrdiff_t>(std::min(whole.size(), at + 1024)), 0);
    Exercise(zeroed);
  }
  std::mt19937 random(26);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> flipped = whole;
    for (int k = 0; k < 24; ++k) {
      // Mostly where the tape-format headers and page headers lie.
      const size_t block = random() % (whole.size() / 512);
      flipped[block * 512 + random() % 128] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    Exercise(flipped);
  }
}

TEST(BackupDamage, AnExtentWhosePagesCarryNoIdStillHasItsNeighboursPlaced) {
  const std::vector<uint8_t> data = SmallDatabase();
  std::vector<uint8_t> backup = WriteBackup(data, BackupSpec{}).front();
  // The headers of one page of an extent are wiped: it is still read at
  // its place, the other pages of its extent vote for it.
  const std::vector<uint8_t> tag = {'M', 'Q', 'D', 'A'};
  auto stream = std::search(backup.begin(), backup.end(), tag.begin(), tag.end());
  ASSERT_NE(stream, backup.end());
  const size_t firstPage = static_cast<size_t>(stream - backup.begin()) + 22 + 2;
  const size_t wiped = firstPage + 2 * 8 * kPageSize + 3 * kPageSize;  // page 3 of the third extent copied
  std::fill(backup.begin() + static_cast<std::ptrdiff_t>(wiped), backup.begin() + static_cast<std::ptrdiff_t>(wiped) + 96, 0xEE);
  TempFile file(backup, "wiped.bak");
  auto pages = BackupPages::Open(file.str(), {}, ReadContext(), nullptr, nullptr);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->losses().unplacedPages, 0u);
  std::vector<uint8_t> page(kPageSize);
  // The wiped page keeps its place: it is the page after the two copied
  // extents' worth of pages, whatever its header says.
  uint64_t placed = 0;
  auto file1 = pages->FilePages(1);
  for (uint64_t p = 0; p < file1->pageCount(); ++p)
    if (file1->ReadPage(p, page) && U8At(page, 0) == 0xEE) ++placed;
  EXPECT_EQ(placed, 1u);
}

// The fuzz target's harness on its seeds and on every input kept for it.
TEST(BackupFuzzHarness, SeedsAndKeptInputsRunClean) {
  for (const auto& seed : fuzz::BackupSeeds()) {
    SCOPED_TRACE(seed.name);
    const fuzz::Violations v = fuzz::RunBackupHarness(seed.bytes);
    EXPECT_TRUE(v.empty()) << v.list().front();
  }
  for (const auto& kept : fuzz::RegressionInputs(std::filesystem::path(PAGEWRIGHT_FUZZ_REGRESSIONS_DIR) / "backup_fuzz")) {
    SCOPED_TRACE(kept.name);
    const fuzz::Violations v = fuzz::RunBackupHarness(fuzz::ReadInput(kept.path));
    EXPECT_TRUE(v.empty()) << v.list().front();
  }
}

}  // namespace
}  // namespace pagewright
