// The mapping scan watched block by block (as check watches it): the blocks
// are read ahead on another thread into a ring of buffers, and the
// observer may keep each one while kObservedBlocksKept more are handed
// over. The oracle is the file's own bytes, and the same open unwatched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "pagestore/database_reader.h"
#include "support/builder/database_builder.h"

namespace pagewright {
namespace {

using build::DatabaseBuilder;
using build::PageBuilder;
using build::TempFile;

constexpr uint64_t kBlockPages = 128;  // the scan's block

// Data and IAM pages of several objects, on more than a dozen blocks, the
// last one cut short.
std::vector<uint8_t> ManyBlocks() {
  const uint32_t pages = 13 * kBlockPages + 37;
  DatabaseBuilder db(pages);
  db.Boot({});
  for (uint32_t p = 16; p < pages; ++p) {
    PageBuilder page(p % 41 == 0 ? 10 : 1, static_cast<int32_t>(p), 1);
    page.ObjectId(p % 3 == 0 ? 7 : 500 + static_cast<int32_t>(p % 5));
    db.SetPage(p, page);
  }
  return db.Build();
}

struct Watched {
  std::vector<std::pair<uint64_t, size_t>> blocks;  // first position, bytes
  int ends = 0;
  uint64_t endPosition = 0;
  size_t stale = 0;  // kept blocks whose bytes had changed while they had to hold
  size_t afterEnd = 0;
  std::vector<std::pair<uint64_t, ByteSpan>> kept;  // the blocks the observer may still use
};

// Opens `path` with an observer that keeps the last blocks handed over and,
// at each hand-over, compares every block it may still use with the file;
// it dawdles now and then, so that the reading thread runs ahead.
std::unique_ptr<DatabaseReader> OpenWatched(const std::string& path, const std::vector<uint8_t>& file, Watched& w,
                                            const std::atomic<bool>* stop = nullptr) {
  auto holds = [&file](uint64_t first, ByteSpan block) {
    const size_t at = static_cast<size_t>(first) * kPageSize;
    const size_t n = std::min(block.size(), file.size() > at ? file.size() - at : 0);
    return std::memcmp(block.data(), file.data() + at, n) == 0 &&
           std::all_of(block.begin() + static_cast<long>(n), block.end(), [](uint8_t b) { return b == 0; });
  };
  DatabaseReader::BlockObserver observer = [&w, holds](uint64_t first, ByteSpan block) {
    if (w.ends > 0) ++w.afterEnd;
    if (block.empty()) {
      // The observer may use the last blocks until this call returns.
      for (const auto& [start, bytes] : w.kept) w.stale += !holds(start, bytes);
      ++w.ends;
      w.endPosition = first;
      return;
    }
    w.blocks.emplace_back(first, block.size());
    w.kept.emplace_back(first, block);
    if (w.kept.size() > DatabaseReader::kObservedBlocksKept + 1) w.kept.erase(w.kept.begin());
    if (w.blocks.size() % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const auto& [start, bytes] : w.kept) w.stale += !holds(start, bytes);
  };
  ReadContext read;
  read.stop = stop;
  return DatabaseReader::OpenDatabase(read, path, path, nullptr, {}, {}, observer);
}

TEST(WatchedScan, EveryBlockComesInOrderAndHoldsTheFileWhileTheObserverMayKeepIt) {
  const std::vector<uint8_t> bytes = ManyBlocks();
  TempFile file(bytes, "watched.mdf");
  Watched w;
  auto watched = OpenWatched(file.str(), bytes, w);
  ASSERT_TRUE(watched->openSucceeded());

  const uint64_t pages = bytes.size() / kPageSize;
  ASSERT_GT(w.blocks.size(), DatabaseReader::kObservedBlocksKept + 8);
  uint64_t next = 0;
  size_t total = 0;
  for (const auto& [first, size] : w.blocks) {
    EXPECT_EQ(first, next);
    EXPECT_EQ(size % kPageSize, 0u);
    next = first + size / kPageSize;
    total += size;
  }
  // The scan reads up to and including the position after the last page.
  EXPECT_EQ(next, pages + 1);
  EXPECT_EQ(total, (pages + 1) * kPageSize);
  EXPECT_EQ(w.stale, 0u) << "a block was read into again while the observer could still use it";
  EXPECT_EQ(w.ends, 1);
  EXPECT_EQ(w.endPosition, pages + 1);
  EXPECT_EQ(w.afterEnd, 0u);

  // What the scan found is what the unwatched scan finds.
  auto plain = DatabaseReader::OpenDatabase(ReadContext(), file.str(), file.str(), nullptr);
  EXPECT_EQ(watched->scanCounts.pagesRead, plain->scanCounts.pagesRead);
  EXPECT_EQ(watched->objectPageMap, plain->objectPageMap);
  EXPECT_EQ(watched->dataPageMap, plain->dataPageMap);
  EXPECT_EQ(watched->iamPageMap, plain->iamPageMap);
}

TEST(WatchedScan, AStoppedScanStillTellsItsEndOnceAndReadsNoFurther) {
  const std::vector<uint8_t> bytes = ManyBlocks();
  TempFile file(bytes, "watched.mdf");
  std::atomic<bool> stop{true};  // stopped before the first page
  Watched w;
  auto reader = OpenWatched(file.str(), bytes, w, &stop);
  EXPECT_EQ(w.ends, 1);
  EXPECT_EQ(w.afterEnd, 0u);
  EXPECT_EQ(w.stale, 0u);
  EXPECT_LE(w.blocks.size(), 1u);
  EXPECT_LT(reader->scanCounts.pagesRead, bytes.size() / kPageSize);
}

}  // namespace
}  // namespace pagewright
