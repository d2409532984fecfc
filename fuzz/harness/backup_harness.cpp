/*
 * Writes each fuzz input to a temporary file, walks it as tape-format backup media to total what
 * its data streams claim, then opens the same file as a database and checks the page index against
 * those streams. When the open succeeds, it builds the catalog, reads low pages of file ids 1 to 3
 * and checks that names are valid UTF-8. Page reads are capped at kMaxPagesRead per file.
 * BackupSeeds builds two versions of a small database and writes three kinds of backup of them.
 */
#include "harness/backup_harness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "catalog/database_catalog.h"
#include "pagestore/backup_media.h"
#include "pagestore/database_reader.h"
#include "support/builder/backup_builder.h"
#include "support/builder/catalog_builder.h"
#include "support/builder/page_protection.h"

namespace pagewright::fuzz {

namespace {

namespace fs = std::filesystem;

// Pages read per file at most, so that one input stays fast whatever page
// numbers its headers claim.
constexpr uint64_t kMaxPagesRead = 2048;

// The path is fixed once per process, named with a random number so that separate fuzzing
// processes write separate files; each later input overwrites the same file.
fs::path InputPath() {
  static const fs::path path = [] {
    std::random_device random;
    return fs::temp_directory_path() / ("pagewright-backup-fuzz-" + std::to_string(random()) + ".bak");
  }();
  return path;
}

}  // namespace

Violations RunBackupHarness(std::span<const uint8_t> input) {
  Violations v;
  const fs::path path = InputPath();
  {
    // The stream lives only in this inner scope, so the bytes are flushed and the file closed
    // before ReadOnlyFile opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  auto file = ReadOnlyFile::Open(path.string());
  // An input the file layer cannot open yields no violations at all.
  if (!file) return v;
  // The sum of pageCount over every data stream of every set; the page index must hold no more
  // pages than this.
  uint64_t streamPages = 0;
  if (auto media = ReadBackupMedia(*file)) {
    for (const BackupSet& set : media->sets) {
      for (const BackupDataStream& s : set.dataStreams) {
        streamPages += s.pageCount;
        // A stream claims pageCount pages of 8192 bytes from its offset: offset 4096 with 2 pages
        // needs 4096 + 16384 = 20480 bytes of input.
        if (s.offset + s.pageCount * 8192 > input.size()) v.Add("a data stream passes the end of the file");
      }
      v.CheckUtf8(set.sql.databaseName, "database name of a set");
    }
  }

  const CollationTable collations;
  ReadContext read;
  read.collations = &collations;
  auto reader = DatabaseReader::OpenDatabase(read, path.string(), path.string(), nullptr);
  // Only a reader that holds backup pages has an index to walk.
  if (const BackupPages* backup = reader->backup()) {
    if (backup->HeldPages() > streamPages) v.Add("the index holds more pages than the data streams carry");
    for (int16_t fileId : backup->fileIds()) {
      auto pages = backup->FilePages(fileId);
      std::vector<uint8_t> page(8192);
      // Counts across all runs of one file, so a file's runs together read at most kMaxPagesRead
      // pages.
      uint64_t visited = 0;
      for (const auto& run : backup->RunsOf(fileId)) {
        for (uint64_t p = run.firstPage; p < uint64_t{run.firstPage} + run.count && visited < kMaxPagesRead; ++p, ++visited)
          if (!pages->ReadPage(p, page)) v.Add("a page the index holds does not read");
      }
    }
  }
  // The catalog and the direct page reads below need an open that succeeded.
  if (!reader->openSucceeded()) return v;
  auto catalog = DatabaseCatalog::Build(*reader, read, CollationChoice{&collations, true, 0});
  for (const auto& [fileId, row] : reader->secondaryFileMap) v.CheckUtf8(row.physicalName, "secondary file name");
  // Each page is read both as a data page and as a text-mix page; the results are dropped, since
  // only staying in bounds matters here.
  for (int16_t fileId : {int16_t{1}, int16_t{2}, int16_t{3}}) {
    const uint64_t last = std::min<uint64_t>(reader->PageCountOf(fileId), kMaxPagesRead);
    for (uint64_t p = 0; p <= last; ++p) {
      reader->ReadDataPage(read, PageId{fileId, static_cast<int32_t>(p)});
      reader->ReadTextMixPage(read, PageId{fileId, static_cast<int32_t>(p)});
    }
  }
  if (catalog) {
    for (const auto& object : catalog->objects) v.CheckUtf8(object.name, "object name");
  }
  return v;
}

std::vector<SeedInput> BackupSeeds() {
  using namespace build;
  auto database = [](int rows, int salt) {
    CatalogBuilder b;
    TableDef t;
    t.name = "Items";
    t.columns = {IntColumn("Id", false), VarcharColumn("Name", 30)};
    for (int i = 0; i < rows; ++i) t.rows.push_back({IntValue(i), TextValue("item " + std::to_string(i + salt))});
    b.AddTable(t);
    DatabaseBuilder db = b.Build();
    WritePfsPage(db);
    StampChecksums(db);
    return db.Build();
  };
  // The second version has 80 rows and names shifted by one, so ChangedExtents finds extents that
  // differ and the differential set carries them.
  const std::vector<uint8_t> v1 = database(60, 0), v2 = database(80, 1);
  BackupSpec striped;
  striped.stripes = 2;
  BackupSpec diff;
  diff.type = 'I';
  diff.baseLsn = 100;
  diff.extents = ChangedExtents(v1, v2);
  BackupSpec log;
  log.type = 'L';
  // The striped backup writes two stripes; only the first becomes a seed.
  return {{"full", WriteBackup(v1, BackupSpec{}).front()},
          {"stripe_1_of_2", WriteBackup(v1, striped).front()},
          {"three_sets", WriteBackupSets({{v1, BackupSpec{}}, {v2, diff}, {v2, log}})}};
}

}  // namespace pagewright::fuzz
